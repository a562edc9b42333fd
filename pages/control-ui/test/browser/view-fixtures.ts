// Data for every view of the stand-in gateway, of the sizes a real gateway
// hands out: long keys and names, many scopes, checkpoints and models, so a
// layout shows what a user's data makes of it.
import type { StandInGateway } from './stand-in-gateway';

const MINUTE_MS = 60_000;

const SESSIONS = [
  { key: 'agent:main:main', label: 'main', model: 'anthropic/claude-sonnet-4', thinkingLevel: 'low', totalTokens: 182_340, checkpoints: [{ summary: 'before refactor' }, { summary: 'after tests' }] },
  { key: 'agent:main:telegram:direct:987654321', label: 'Telegram with Alex', ageMs: 5 * MINUTE_MS, model: 'openai/gpt-4.1-mini', fastMode: true, totalTokens: 12_004 },
  { key: 'agent:research:webchat:a1b2c3d4-e5f6-7890', ageMs: 3 * 60 * MINUTE_MS, verboseLevel: 'full', totalTokens: 3_210_000 },
  { key: 'agent:main:discord:group:support-channel', label: 'Support', ageMs: 26 * 60 * MINUTE_MS, kind: 'group' },
];

const BEACONS = [
  {
    instanceId: 'node-1', host: 'build-box.internal.example.net', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'],
    platform: 'linux', deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 125, reason: 'periodic',
  },
  {
    instanceId: 'mac-1', host: 'studio', ip: '192.168.100.200', mode: 'ui', roles: ['operator'],
    scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.pairing'], platform: 'macos 15.2', deviceFamily: 'Mac',
    modelIdentifier: 'Mac16,10', version: '2026.12.1', lastInputSeconds: 4000, reason: 'launch',
  },
];

const JOBS = [
  {
    id: 'nightly', name: 'Nightly summary of the support inbox', enabled: true, schedule: { kind: 'cron', expr: '30 2 * * *' },
    payload: { kind: 'agentTurn', message: 'Summarise the night' }, state: { nextRunAtMs: Date.now() + 90 * MINUTE_MS, lastStatus: 'ok', lastRunAtMs: Date.now() - 60 * MINUTE_MS },
  },
  { id: 'hourly', name: 'Rotate keys', enabled: false, schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'systemEvent', text: 'rotate' } },
];

/** A paired device's id as a gateway hands it out: 64 hex digits. */
export const LONG_DEVICE_ID = 'f3a9c2e47b1d08a6e5c4b3a29180f7e6d5c4b3a2918f0e7d6c5b4a3928170f6e';

const DEVICES = [{ deviceId: LONG_DEVICE_ID, displayName: 'Office laptop', tokens: [{ role: 'operator', scopes: ['operator.admin', 'operator.read'] }] }];

/** Seeds every view whose default data is thin. */
export async function seedEveryView(gateway: StandInGateway): Promise<void> {
  await gateway.control('POST', '/fixtures/sessions', { sessions: SESSIONS });
  await gateway.control('POST', '/fixtures/instances', { entries: BEACONS });
  await gateway.control('POST', '/fixtures/cron', { jobs: JOBS, runs: [{ jobId: 'nightly', ageMs: 60 * MINUTE_MS, status: 'ok', summary: 'Three tickets summarised', durationMs: 8_400 }] });
  await gateway.control('POST', '/fixtures/nodes', { devices: DEVICES });
  await gateway.control('POST', '/fixtures/logs', { lines: ['gateway ready', { level: 'warn', subsystem: 'channels', message: 'telegram: slow poll' }] });
}
