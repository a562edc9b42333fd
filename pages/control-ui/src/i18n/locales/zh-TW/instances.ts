import type { TranslationOf } from '../../translate';
import type { instances as english } from '../en/instances';

export const instances = {
  hideHosts: '隱藏主機和位址',
  columns: {
    host: '主機',
    address: '位址',
    mode: '模式',
    roles: '角色',
    scopes: '權限範圍',
    platform: '平台',
    deviceFamily: '裝置類型',
    model: '型號',
    version: '版本',
    lastInput: '最近輸入',
    reason: '原因',
  },
  scopeCount: {
    one: '{count} 個權限範圍',
    other: '{count} 個權限範圍',
  },
  ago: {
    seconds: '{count} 秒前',
    minutes: '{count} 分鐘前',
    hours: '{count} 小時前',
    days: '{count} 天前',
  },
} satisfies TranslationOf<typeof english>;
