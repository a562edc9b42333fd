import type { TranslationOf } from '../../translate';
import type { debug as english } from '../en/debug';

export const debug = {
  audit: {
    title: '安全审计：',
    critical: '严重 {count}',
    warn: '警告 {count}',
    info: '信息 {count}',
  },
  snapshots: {
    status: '状态',
    health: '健康',
    heartbeat: '最近心跳',
    models: '模型目录',
  },
  call: {
    title: '调用方法',
    method: '方法',
    chooseMethod: '选择方法…',
    params: '参数 (JSON)',
    submit: '调用',
    paramsNotJson: '参数不是有效的 JSON：{error}',
    paramsNotObject: '参数必须是一个 JSON 对象。',
  },
  eventLog: '事件日志',
  noEvents: '暂无事件。',
} satisfies TranslationOf<typeof english>;
