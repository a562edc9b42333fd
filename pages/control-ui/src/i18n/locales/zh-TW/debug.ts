import type { TranslationOf } from '../../translate';
import type { debug as english } from '../en/debug';

export const debug = {
  audit: {
    title: '安全稽核：',
    critical: '嚴重 {count}',
    warn: '警告 {count}',
    info: '資訊 {count}',
  },
  snapshots: {
    status: '狀態',
    health: '健康',
    heartbeat: '最近心跳',
    models: '模型目錄',
  },
  call: {
    title: '呼叫方法',
    method: '方法',
    chooseMethod: '選擇方法…',
    params: '參數 (JSON)',
    submit: '呼叫',
    paramsNotJson: '參數不是有效的 JSON：{error}',
    paramsNotObject: '參數必須是一個 JSON 物件。',
  },
  eventLog: '事件日誌',
  noEvents: '暫無事件。',
} satisfies TranslationOf<typeof english>;
