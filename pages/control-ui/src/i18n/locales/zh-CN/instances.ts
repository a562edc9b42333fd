import type { TranslationOf } from '../../translate';
import type { instances as english } from '../en/instances';

export const instances = {
  hideHosts: '隐藏主机和地址',
  columns: {
    host: '主机',
    address: '地址',
    mode: '模式',
    roles: '角色',
    scopes: '权限范围',
    platform: '平台',
    deviceFamily: '设备类型',
    model: '型号',
    version: '版本',
    lastInput: '最近输入',
    reason: '原因',
  },
  scopeCount: {
    one: '{count} 个权限范围',
    other: '{count} 个权限范围',
  },
  ago: {
    seconds: '{count} 秒前',
    minutes: '{count} 分钟前',
    hours: '{count} 小时前',
    days: '{count} 天前',
  },
} satisfies TranslationOf<typeof english>;
