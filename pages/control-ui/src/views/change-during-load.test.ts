// A change event that arrives while a view's list is being loaded: that load
// may have been answered before the change, so one more load follows it, in
// every view that reloads on an event (sessions.changed, cron, device pairing).
import { describe, expect, it } from 'vitest';
import { fakeViewApp } from '../../test/support/views/fake-view-app';
import { CronController } from './cron/controller';
import { NodesController } from './nodes/controller';
import { SessionsController } from './sessions/controller';

type Page = ReturnType<typeof fakeViewApp>;

interface Case {
  method: string;
  /** The method's answer for the listed ids. */
  answer: (ids: string[]) => unknown;
  /** The view with its other methods answered; `reload` is what the event calls. */
  make: (page: Page) => { reload: () => Promise<unknown>; listed: () => string[] };
}

const job = (id: string) => ({ id, name: id, schedule: { kind: 'every', everyMs: 60_000 }, payload: { kind: 'systemEvent', text: 't' } });

const cases: Record<string, Case> = {
  'sessions (sessions.changed)': {
    method: 'sessions.list',
    answer: (ids) => ({ sessions: ids.map((key, i) => ({ key, updatedAt: 100 - i })) }),
    make: (page) => {
      const view = new SessionsController(page.app);
      return { reload: () => view.load(), listed: () => (view.sessions ?? []).map((row) => row.key) };
    },
  },
  'cron jobs (cron)': {
    method: 'cron.list',
    answer: (ids) => ({ jobs: ids.map(job), total: ids.length, hasMore: false, nextOffset: null }),
    make: (page) => {
      page.answer('cron.status', { enabled: true });
      page.answer('cron.runs', { entries: [], total: 0, hasMore: false });
      page.answer('channels.status', { channelOrder: [], channels: {} });
      const view = new CronController(page.app);
      return { reload: () => view.load(), listed: () => view.jobs.entries.map((entry) => (entry as { id: string }).id) };
    },
  },
  'pairing requests (device.pair.*)': {
    method: 'device.pair.list',
    answer: (ids) => ({ pending: ids.map((requestId) => ({ requestId })), paired: [] }),
    make: (page) => {
      const view = new NodesController(page.app);
      return { reload: () => view.loadDevices({ quiet: true }), listed: () => view.pendingPairings.map((row) => String(row.requestId)) };
    },
  },
};

describe.each(Object.entries(cases))('a change during a slow load of %s', (_name, { method, answer, make }) => {
  it('loads once more after the load in flight, however many changes came meanwhile', async () => {
    const page = fakeViewApp({ tab: 'cron' });
    let ids = ['a', 'b', 'c'];
    let release = () => {};
    const held = new Promise<void>((resolve) => { release = resolve; });
    let requests = 0;
    // The first answer is what the gateway held when asked, delivered late.
    page.respond(method, () => {
      requests += 1;
      const now = answer(ids);
      return requests === 1 ? held.then(() => now) : now;
    });
    const view = make(page);
    const first = view.reload();
    await Promise.resolve();
    ids = ['a', 'c'];
    const changes = [view.reload(), view.reload()];
    release();
    await Promise.all([first, ...changes]);
    expect([view.listed(), requests]).toEqual([['a', 'c'], 2]);
  });
});
