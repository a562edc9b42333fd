// Every gateway view against a connection without operator.read: the stand-in
// refuses the view's method as a gateway refuses such a connection, and the
// view shows the missing-scope text with its own subject instead of its data.
// One row a view; a new view adds its row.
import { afterEach, describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'missing-scope-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const MISSING_SCOPE = { code: 'INVALID_REQUEST', message: 'missing scope: operator.read', details: { code: 'AUTH_UNAUTHORIZED' } };

interface Row {
  /** The tab's address. */
  route: string;
  /** The method the tab's refresh calls, refused here. */
  method: string;
  subject: string;
  /** What shows the view's data; absent under a missing scope. */
  data: string;
  /** Seeds the view's data first (POST /fixtures/<view>), so its absence means something. */
  fixture?: { view: string; body: unknown };
}

const ROWS: Row[] = [
  {
    route: '/chat',
    method: 'chat.history',
    subject: 'existing chat history',
    data: '.chat-msg',
    fixture: { view: 'chat', body: { histories: { 'agent:main:main': [{ role: 'user', content: 'earlier', timestamp: 1 }] } } },
  },
  {
    route: '/instances',
    method: 'system-presence',
    subject: 'instance presence',
    data: '[data-view=instances] table',
    fixture: { view: 'instances', body: { entries: [{ instanceId: 'node-1', host: 'build-box', mode: 'node' }] } },
  },
  {
    route: '/agents',
    method: 'agents.list',
    subject: 'agent list',
    data: '[data-view=agents] .agents__item',
  },
  {
    route: '/logs',
    method: 'logs.tail',
    subject: 'logs',
    data: '[data-view=logs] .log-row',
    fixture: { view: 'logs', body: { lines: ['a line the view must not show'] } },
  },
  {
    route: '/usage',
    method: 'sessions.usage',
    subject: 'usage',
    data: '.usage__sessions',
    fixture: { view: 'usage', body: { sessions: [{ key: 'agent:main:main', entries: [{ ts: Date.now() - 3_600_000, input: 100 }] }] } },
  },
  {
    route: '/cron',
    method: 'cron.status',
    subject: 'cron status',
    data: '[data-view=cron] tr[data-job-id]',
    fixture: {
      view: 'cron',
      body: { jobs: [{ id: 'nightly', name: 'Nightly', schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'systemEvent', text: 'tick' } }] },
    },
  },
  {
    route: '/channels',
    method: 'channels.status',
    subject: 'channel status',
    data: '[data-channel]',
  },
];

afterEach(async () => {
  await gateway().control('PUT', '/scenario', {});
});

// The timeout only guards against a hang on a loaded machine.
describe('a connection without operator.read', { timeout: 90_000 }, () => {
  it.each(ROWS)('$route names $subject when $method is refused', async ({ route, method, subject, data, fixture }) => {
    if (fixture) await gateway().control('POST', `/fixtures/${fixture.view}`, fixture.body);
    await gateway().control('PUT', '/scenario', { responses: { [method]: { error: MISSING_SCOPE } } });
    const ui = await open(`${route}#token=${TOKEN}`);
    try {
      const callout = ui.page.locator('.callout--danger', { hasText: 'missing operator.read' });
      await callout.waitFor({ timeout: 45_000 });
      expect(await callout.textContent()).toBe(`This connection is missing operator.read, so ${subject} cannot be loaded yet.`);
      expect(await ui.page.locator(data).count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
    // A page's start and hello take seconds on a loaded machine.
  }, 60_000);
});
