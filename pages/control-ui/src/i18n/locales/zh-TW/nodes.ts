import type { TranslationOf } from '../../translate';
import type { nodes as english } from '../en/nodes';

export const nodes = {
  list: {
    title: '節點',
    empty: '暫無節點。',
    node: '節點',
    platform: '平台',
    status: '狀態',
    capabilities: '能力',
    connected: '已連線',
    offline: '離線',
  },
  devices: {
    title: '裝置',
    requests: '配對請求',
    approve: '批准',
    reject: '拒絕',
    paired: '已配對裝置',
    noPaired: '暫無已配對裝置。',
    device: '裝置',
    roleTokens: '角色權杖',
    revoked: '已撤銷',
    rotate: '輪換',
    revoke: '撤銷',
  },
  bindings: {
    title: '執行節點繫結',
    defaultNode: '預設',
    anyNode: '任意節點',
    useDefault: '沿用預設',
  },
  approvals: {
    title: '執行核准',
    gateway: '閘道',
    chooseNode: '節點…',
    offlineNode: '{node}（離線）',
    security: '安全等級',
    ask: '詢問',
    allAgents: '所有代理',
    patternPlaceholder: '/usr/bin/git 或 npm run *',
    pattern: '允許的指令模式',
    check: '檢查指令',
    checkPlaceholder: '/usr/bin/git status',
    matches: '匹配 {pattern}',
    noMatch: '無匹配',
  },
} satisfies TranslationOf<typeof english>;
