// The nodes view and its exec approvals editor.
import type { TranslationTable } from '../../translate';

export const nodes = {
  list: {
    title: 'Nodes',
    empty: 'No nodes.',
    node: 'Node',
    platform: 'Platform',
    status: 'Status',
    capabilities: 'Capabilities',
    connected: 'Connected',
    offline: 'Offline',
  },
  devices: {
    title: 'Devices',
    requests: 'Pairing requests',
    approve: 'Approve',
    reject: 'Reject',
    paired: 'Paired devices',
    noPaired: 'No paired devices.',
    device: 'Device',
    roleTokens: 'Role tokens',
    revoked: 'revoked',
    rotate: 'Rotate',
    revoke: 'Revoke',
  },
  bindings: {
    title: 'Exec node bindings',
    defaultNode: 'Default',
    anyNode: 'Any node',
    useDefault: 'Use the default',
  },
  approvals: {
    title: 'Exec approvals',
    gateway: 'Gateway',
    chooseNode: 'Node…',
    offlineNode: '{node} (offline)',
    security: 'Security',
    ask: 'Ask',
    allAgents: 'All agents',
    patternPlaceholder: '/usr/bin/git or npm run *',
    pattern: 'Allowed command pattern',
    check: 'Check a command',
    checkPlaceholder: '/usr/bin/git status',
    matches: 'Matches {pattern}',
    noMatch: 'No match',
  },
} satisfies TranslationTable;
