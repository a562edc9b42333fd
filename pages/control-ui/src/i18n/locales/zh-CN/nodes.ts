import type { TranslationOf } from '../../translate';
import type { nodes as english } from '../en/nodes';

export const nodes = {
  list: {
    title: '节点',
    empty: '暂无节点。',
    node: '节点',
    platform: '平台',
    status: '状态',
    capabilities: '能力',
    connected: '已连接',
    offline: '离线',
  },
  devices: {
    title: '设备',
    requests: '配对请求',
    approve: '批准',
    reject: '拒绝',
    paired: '已配对设备',
    noPaired: '暂无已配对设备。',
    device: '设备',
    roleTokens: '角色令牌',
    revoked: '已撤销',
    rotate: '轮换',
    revoke: '撤销',
  },
  bindings: {
    title: '执行节点绑定',
    defaultNode: '默认',
    anyNode: '任意节点',
    useDefault: '沿用默认',
  },
  approvals: {
    title: '执行审批',
    gateway: '网关',
    chooseNode: '节点…',
    offlineNode: '{node}（离线）',
    security: '安全级别',
    ask: '询问',
    allAgents: '所有代理',
    patternPlaceholder: '/usr/bin/git 或 npm run *',
    pattern: '允许的命令模式',
    check: '检查命令',
    checkPlaceholder: '/usr/bin/git status',
    matches: '匹配 {pattern}',
    noMatch: '无匹配',
  },
} satisfies TranslationOf<typeof english>;
