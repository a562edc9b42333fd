// The overview view (its gateway access fields and hints also stand on the log-in gate).
import type { TranslationTable } from '../../translate';

export const overview = {
  access: {
    title: 'Gateway access',
    wsUrl: 'WebSocket URL',
    token: 'Gateway Token',
    password: 'Password (not stored)',
    sessionKey: 'Default session key',
    language: 'Language',
  },
  snapshot: {
    title: 'Snapshot',
    status: 'Status',
    ok: 'ok',
    degraded: 'degraded',
    uptime: 'Uptime',
    tickInterval: 'Tick interval',
    milliseconds: '{ms} ms',
    lastChannelRefresh: 'Last channel refresh',
  },
  counts: {
    title: 'Counts',
    instances: 'Instances (last 5 minutes)',
    sessions: 'Sessions',
    cronJobs: 'Scheduled jobs',
    schedulerOff: '(scheduler off)',
    noWake: 'no wake planned',
    nextWake: 'next wake {when}',
    nextWakeOf: 'next wake {when} ({job})',
    models: 'Models',
    skills: 'Skills',
    usage: 'Usage (7 days)',
    usageValue: {
      one: '{tokens} token · {cost}',
      other: '{tokens} tokens · {cost}',
    },
    lastHeartbeat: 'Last heartbeat',
    noHeartbeat: 'none yet',
    gatewayVersion: 'Gateway version',
  },
  notes: {
    title: 'Notes',
    storage: 'The token and the gateway URL are kept per gateway in this browser; the password only until the page closes.',
    tabs: 'Sessions, scheduled jobs and usage have tabs of their own with the full lists.',
  },
  logs: {
    title: 'Recent log lines',
    empty: 'No log lines.',
  },
  hints: {
    pairing: 'This browser is not paired with the gateway yet. Approve its pairing request on the gateway (Nodes, pending devices), then connect again.',
    auth: 'The gateway refused the credentials. Check the gateway token or password above, then connect again.',
    insecure: 'This page is served over plain HTTP, so the browser offers no device identity. Open it from localhost or over HTTPS.',
  },
} satisfies TranslationTable;
