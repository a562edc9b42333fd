// Views in Chromium against the stand-in gateway when another client changes
// what a view shows while the view's load is on its way: the gateway's
// event makes that load's answer stale, and what the view shows in the end
// is a fresh load's answer.
import { describe, expect, it } from 'vitest';
import { delayAnswers } from './delayed-answers';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'late-answers-token';
// Long enough that the change made elsewhere lands while the answer is held.
const ANSWER_DELAY_MS = 2_500;

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const job = (id: string) => ({ id, name: `Job ${id}`, enabled: true, schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'systemEvent', text: id } });

describe('a job removed elsewhere while the job list is on its way', () => {
  it('is gone from the list once the fresh load the "cron" event asked for is in', async () => {
    await gateway().control('PUT', '/scenario', {});
    await gateway().control('POST', '/fixtures/cron', { jobs: [job('keep'), job('gone')] });
    await gateway().control('DELETE', '/requests');
    // The first answer only is held: the one given before the removal.
    const list = delayAnswers('cron.list', ANSWER_DELAY_MS, 1);
    const ui = await open(`/cron#token=${TOKEN}`, { beforeLoad: list.install });
    try {
      const { page } = ui;
      await expect.poll(async () => (await gateway().requestsOf('cron.list')).length, { timeout: 20_000 }).toBe(1);
      await gateway().control('POST', '/call/cron.remove', { id: 'gone' });
      await expect.poll(list.delivered, { timeout: 20_000 }).toBe(1);
      await expect.poll(() => page.locator('tr[data-job-id]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-job-id'))))
        .toEqual(['keep']);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
