// The overview, sessions and scheduled jobs views in Chromium against the
// stand-in gateway: a delete of three sessions with one refused, a declined
// confirmation, refused changes that leave the controls showing the
// gateway's values, a job added and run, and one failing overview method.
import type { Page } from 'playwright-core';
import { beforeEach, describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'views-test-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const requestsOf = (method: string) => gateway().requestsOf(method);

const sessionKeysShown = (page: Page) => page.locator('[data-view="sessions"] td[data-key="key"]').allTextContents();

beforeEach(async () => {
  await gateway().control('PUT', '/scenario', {});
  await gateway().control('DELETE', '/requests');
});

describe('the sessions view', () => {
  it('deletes the chosen sessions one by one after the exact confirmation; a refused one stays and is named; a declined confirmation sends nothing', async () => {
    await gateway().control('POST', '/fixtures/sessions', {
      sessions: [
        { key: 'agent:main:main', updatedAt: Date.now() },
        { key: 'agent:main:a', updatedAt: Date.now() - 1000 },
        { key: 'agent:main:locked', updatedAt: Date.now() - 2000 },
        { key: 'agent:main:b', updatedAt: Date.now() - 3000 },
        { key: 'agent:main:cron:nightly', updatedAt: Date.now() - 4000 },
      ],
      deleteFailures: { 'agent:main:locked': 'session is locked' },
    });
    const ui = await open(`/sessions#token=${TOKEN}`);
    try {
      const { page } = ui;
      // Newest first; the scheduled job's session is not listed.
      await expect.poll(() => sessionKeysShown(page), { timeout: 20_000 })
        .toEqual(['agent:main:main', 'agent:main:a', 'agent:main:locked', 'agent:main:b']);
      for (const key of ['agent:main:a', 'agent:main:locked', 'agent:main:b']) await page.getByLabel(`Select ${key}`).check();

      const question = page.locator('.sessions-confirmation .confirmation-text');
      await page.locator('[data-action="delete"]').click();
      expect(await question.textContent()).toBe('Delete 3 sessions?\n\nThis will delete the session entries and archive their transcripts.');
      await page.locator('.sessions-confirmation [data-action="cancel"]').click();
      await expect.poll(() => question.count()).toBe(0);

      await page.locator('[data-action="delete"]').click();
      await page.locator('.sessions-confirmation [data-action="confirm"]').click();
      await expect.poll(() => page.locator('[data-view="sessions"] > .callout--danger').textContent())
        .toBe('agent:main:locked: session is locked');
      await expect.poll(() => sessionKeysShown(page)).toEqual(['agent:main:main', 'agent:main:locked']);
      // One request a key, each archiving its transcript; none from the declined question.
      expect(await requestsOf('sessions.delete')).toEqual([
        { key: 'agent:main:a', deleteTranscript: true },
        { key: 'agent:main:locked', deleteTranscript: true },
        { key: 'agent:main:b', deleteTranscript: true },
      ]);
      expect(await requestsOf('sessions.list')).toContainEqual({ includeGlobal: true, includeUnknown: false, limit: 120 });
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('a change the gateway refuses', () => {
  it('leaves the session override select and the job\'s enabled box showing what the gateway holds', async () => {
    await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: 'agent:main:main', thinkingLevel: 'low' }] });
    await gateway().control('POST', '/fixtures/cron', {
      jobs: [{ id: 'nightly', name: 'Nightly', enabled: true, schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'systemEvent', text: 't' } }],
    });
    await gateway().control('PUT', '/scenario', {
      responses: {
        'sessions.patch': { error: { code: 'INVALID_REQUEST', message: 'session is read-only' } },
        'cron.update': { error: { code: 'INVALID_REQUEST', message: 'job is locked' } },
      },
    });
    const ui = await open(`/sessions#token=${TOKEN}`);
    try {
      const { page } = ui;
      const thinking = page.locator('[data-view="sessions"] select[name="thinkingLevel"]');
      await expect.poll(() => thinking.inputValue(), { timeout: 20_000 }).toBe('low');
      await thinking.selectOption('high');
      await expect.poll(() => page.locator('[data-view="sessions"] > .callout--danger').textContent()).toBe('session is read-only');
      await expect.poll(() => thinking.inputValue()).toBe('low');

      await page.evaluate(() => window.postMessage({ type: 'brimvale:navigate', tab: 'cron' }, location.origin));
      const enabled = page.locator('tr[data-job-id="nightly"] input[aria-label="Enabled"]');
      await expect.poll(() => enabled.isChecked()).toBe(true);
      await enabled.click();
      await expect.poll(() => page.locator('[data-view="cron"] > .callout--danger').textContent()).toBe('job is locked');
      await expect.poll(() => enabled.isChecked()).toBe(true);
      expect(await requestsOf('sessions.patch')).toEqual([{ key: 'agent:main:main', thinkingLevel: 'high' }]);
      expect(await requestsOf('cron.update')).toEqual([{ id: 'nightly', patch: { enabled: false } }]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('the scheduled jobs view', () => {
  it('adds a job from the form, runs it now and shows the run', async () => {
    await gateway().control('POST', '/fixtures/cron', { jobs: [] });
    const ui = await open(`/cron#token=${TOKEN}`);
    try {
      const { page } = ui;
      await expect.poll(() => page.locator('[data-view="cron"] [data-field="jobs"]').textContent(), { timeout: 20_000 }).toBe('0');
      // A form with problems sends nothing.
      await page.locator('[data-action="submit"]').click();
      await expect.poll(() => page.locator('[data-field="name"] .field__error').textContent()).toBe('Name is required.');
      await page.locator('input[name="name"]').fill('Morning report');
      await page.locator('input[name="everyAmount"]').fill('2');
      await page.locator('select[name="everyUnit"]').selectOption('hours');
      await page.locator('textarea[name="payloadText"]').fill('summarise the night');
      await page.locator('[data-action="submit"]').click();

      const row = page.locator('tr[data-job-id]', { hasText: 'Morning report' });
      await expect.poll(() => row.count()).toBe(1);
      await row.locator('[data-action="run"]').click();
      await expect.poll(() => page.locator('tr[data-run-job] [data-field="status"]').allTextContents()).toEqual(['ok']);
      await expect.poll(() => row.locator('[data-field="lastStatus"]').textContent()).toBe('ok');

      const [added] = await requestsOf('cron.add');
      expect(added).toMatchObject({
        name: 'Morning report', schedule: { kind: 'every', everyMs: 7_200_000 }, sessionTarget: 'main', payload: { kind: 'systemEvent', text: 'summarise the night' },
      });
      expect((await requestsOf('cron.run')).map((p) => p.mode)).toEqual(['force']);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('the overview', () => {
  it('shows a failing method where its data would be and everything else as usual', async () => {
    await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: 'agent:main:main' }, { key: 'agent:main:x' }] });
    await gateway().control('POST', '/fixtures/cron', { jobs: [] });
    // The methods other views' modules answer are scripted, so that only the
    // one failure of this test fails.
    await gateway().control('PUT', '/scenario', {
      responses: {
        'channels.status': { payload: { ts: Date.now(), channelOrder: [], channels: {} } },
        'skills.status': { payload: { skills: [{ name: 'a' }] } },
        'sessions.usage': { payload: { totals: { totalTokens: 1234 } } },
        'usage.cost': { payload: { totals: { totalCost: 0.25 } } },
        'logs.tail': { payload: { cursor: 12, lines: ['hello from the log'] } },
        'cron.status': { error: { code: 'UNAVAILABLE', message: 'scheduler offline' } },
      },
    });
    const ui = await open(`/overview#token=${TOKEN}`);
    try {
      const { page } = ui;
      const failed = page.locator('[data-view="overview"] .overview__failed');
      await expect.poll(() => failed.allTextContents(), { timeout: 20_000 }).toEqual(['scheduler offline']);
      expect(await failed.getAttribute('data-failed')).toBe('cronStatus cronList');
      await expect.poll(() => page.locator('[data-stat="sessions"] strong').textContent()).toBe('2');
      expect(await page.locator('[data-stat="usage"] strong').textContent()).toBe('1,234 tokens · $0.25');
      expect(await page.locator('.overview__log-lines').textContent()).toBe('hello from the log');
      expect(await page.locator('[data-view="overview"] > .callout--danger').count()).toBe(0);
      expect(await requestsOf('logs.tail')).toEqual([{ limit: 100, maxBytes: 50000 }]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
