import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n';
import { GatewayRequestError } from '../../gateway/errors';
import type { GatewayHello } from '../../gateway/messages';
import { defaultSettings, type UiSettings } from '../../settings/ui-settings';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { OverviewController, type OverviewSource } from './controller';
import { formatDuration } from '../format-time';
import { cronSummary, overviewHints, recentInstanceCount } from './overview-summary';

const ANSWERS: Record<string, unknown> = {
  'channels.status': { ts: 1, channels: {} },
  'system-presence': [],
  'sessions.list': { count: 3, sessions: [] },
  'cron.status': { enabled: true, jobs: 2, nextWakeAtMs: 10 },
  'cron.list': { jobs: [] },
  status: { ok: true },
  health: { ok: true },
  'models.list': { models: [{ id: 'm' }] },
  'last-heartbeat': null,
  'skills.status': { skills: [] },
  'sessions.usage': { totals: { totalTokens: 5 } },
  'usage.cost': { totals: { totalCost: 0.5 } },
  'logs.tail': { cursor: 10, lines: ['one', 'two'] },
};

const SOURCE_OF_METHOD: Record<string, OverviewSource> = {
  'channels.status': 'channels', 'system-presence': 'presence', 'sessions.list': 'sessions', 'cron.status': 'cronStatus',
  'cron.list': 'cronList', status: 'status', health: 'health', 'models.list': 'models', 'last-heartbeat': 'heartbeat',
  'skills.status': 'skills', 'sessions.usage': 'usage', 'usage.cost': 'cost', 'logs.tail': 'logs',
};

function setUp(hello: GatewayHello | null = null) {
  const applied: UiSettings[] = [];
  let connects = 0;
  const page = fakeViewApp({
    settings: defaultSettings('ws://127.0.0.1:28789', 'secret'),
    hello,
    applySettings: (next) => applied.push(next),
    connect: () => {
      connects += 1;
    },
  });
  for (const [method, answer] of Object.entries(ANSWERS)) page.answer(method, answer);
  return { gateway: page, app: page.app, applied, connects: () => connects, controller: new OverviewController(page.app) };
}

afterEach(async () => {
  await i18n.setLocale('en');
});

describe('OverviewController', () => {
  it('asks for everything at once, the log tail with its limits', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    expect(gateway.requests.map((r) => r.method).sort()).toEqual(Object.keys(ANSWERS).sort());
    expect(gateway.paramsOf('logs.tail')).toEqual([{ limit: 100, maxBytes: 50000 }]);
    expect(controller.logLines).toEqual(['one', 'two']);
  });

  it.each(Object.keys(ANSWERS))('a failing %s shows alone; the rest still shows', async (method) => {
    const { gateway, controller } = setUp();
    gateway.fail(method, new GatewayRequestError({ code: 'UNAVAILABLE', message: `${method} broke` }));
    await controller.load();
    const failed = SOURCE_OF_METHOD[method];
    expect(controller.slot(failed)).toEqual({ data: null, error: `${method} broke` });
    for (const source of Object.values(SOURCE_OF_METHOD).filter((s) => s !== failed)) expect(controller.slot(source)?.error).toBeNull();
    expect(controller.error).toBeNull();
  });

  it('tails the log from the last cursor and starts afresh on a reset', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    gateway.answer('logs.tail', { cursor: 20, lines: ['three'] });
    await controller.load();
    expect(gateway.paramsOf('logs.tail')[1]).toEqual({ cursor: 10, limit: 100, maxBytes: 50000 });
    expect(controller.logLines).toEqual(['one', 'two', 'three']);
    gateway.answer('logs.tail', { cursor: 3, reset: true, lines: ['fresh'] });
    await controller.load();
    expect(controller.logLines).toEqual(['fresh']);
  });

  it('connects with the access form: URL, token and session stored, the password in memory only', () => {
    const { app, applied, connects, controller } = setUp();
    controller.editAccess({ gatewayUrl: ' ws://127.0.0.1:9 ', token: 't2', password: 'pw', sessionKey: 'work' });
    controller.connect();
    expect(applied).toMatchObject([{ gatewayUrl: 'ws://127.0.0.1:9', token: 't2', sessionKey: 'work' }]);
    expect(app.password).toBe('pw');
    expect(connects()).toBe(1);
    expect(controller.draft).toBeNull();
  });

  it('asks for no token or password behind a trusted proxy', () => {
    expect(setUp().controller.usesTrustedProxy()).toBe(false);
    expect(setUp({ snapshot: { authMode: 'trusted-proxy' } }).controller.usesTrustedProxy()).toBe(true);
  });

  it('stores the chosen language as the UI setting', async () => {
    const { applied, controller } = setUp();
    await controller.setLocale('zh-CN');
    expect(i18n.getLocale()).toBe('zh-CN');
    expect(applied.map((s) => s.locale)).toEqual(['zh-CN']);
    await controller.setLocale('xx');
    expect(applied).toHaveLength(1);
  });
});

describe('what the overview reads', () => {
  it.each([
    ['a pairing refusal', 'PAIRING_REQUIRED', true, ['pairing']],
    ['a token mismatch', 'AUTH_TOKEN_MISMATCH', true, ['auth']],
    ['plain HTTP', null, false, ['insecure']],
    ['nothing wrong', null, true, []],
    ['another error', 'CONTROL_UI_ORIGIN_NOT_ALLOWED', true, []],
  ])('hints for %s', (_name, code, secure, expected) => {
    expect(overviewHints(code, secure)).toEqual(expected);
  });

  it('counts instances seen in the last 5 minutes', () => {
    const now = 1_000_000;
    expect(recentInstanceCount([{ ts: now }, { ts: now - 300_000 }, { ts: now - 300_001 }, {}, 'x'], now)).toBe(2);
    expect(recentInstanceCount(null, now)).toBe(0);
  });

  it('reads the next job from the list sorted by next run', () => {
    expect(cronSummary({ enabled: true, jobs: 2, nextWakeAtMs: 7 }, { jobs: [{ name: 'a', state: { nextRunAtMs: 7 } }] }))
      .toEqual({ enabled: true, jobs: 2, nextWakeAtMs: 7, nextJobName: 'a' });
  });

  it.each([[null, 'n/a'], [42_000, '42s'], [310_000, '5m 10s'], [7_500_000, '2h 5m'], [273_600_000, '3d 4h']])('formats %s ms as %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
  it('connects only once the page lets it (a Connect that would drop unsaved edits waits for the answer), keeping the form meanwhile', () => {
    const asked: string[] = [];
    let allow: (() => void) | null = null;
    const applied: UiSettings[] = [];
    const page = fakeViewApp({
      settings: defaultSettings('ws://127.0.0.1:28789', 'secret'),
      applySettings: (next) => applied.push(next),
      confirmConnect: (gatewayUrl, connect) => { asked.push(gatewayUrl); allow = connect; },
    });
    const controller = new OverviewController(page.app);
    controller.editAccess({ gatewayUrl: ' ws://10.0.0.2:28789 ' });
    controller.connect();
    expect([asked, applied, controller.access().gatewayUrl]).toEqual([['ws://10.0.0.2:28789'], [], ' ws://10.0.0.2:28789 ']);
    allow!();
    expect(applied.map((next) => next.gatewayUrl)).toEqual(['ws://10.0.0.2:28789']);
    expect(controller.draft).toBeNull();
  });
});
