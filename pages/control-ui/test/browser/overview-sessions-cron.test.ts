// The overview, sessions and scheduled jobs views in Chromium against the
// stand-in gateway: a delete of three sessions with one refused, a declined
// confirmation, refused changes that leave the controls showing the
// gateway's values, a job added and run, one failing overview method, a
// model typed while the list reloads, and edits of jobs made elsewhere
// compared with what the stand-in then holds.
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

describe('times no date can hold', () => {
  // Another client stored a job every 100,000,000 days (the stand-in puts its
  // next run past the last date) and a session updated at 1e20.
  it('show as a placeholder in their row; the jobs and sessions tabs keep working, and the form refuses such an interval', async () => {
    const every = (id: string, everyMs: number) => ({ id, name: id, enabled: true, schedule: { kind: 'every', everyMs }, payload: { kind: 'systemEvent', text: 't' } });
    await gateway().control('POST', '/fixtures/cron', { jobs: [every('far', 8_640_000_000_000_000), every('near', 3_600_000)] });
    await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: 'agent:main:far', updatedAt: 1e20 }, { key: 'agent:main:main', updatedAt: Date.now() }] });
    const ui = await open(`/cron#token=${TOKEN}`);
    try {
      const { page } = ui;
      const cells = (id: string) => page.locator(`tr[data-job-id="${id}"] td`).allTextContents();
      await expect.poll(async () => (await cells('far')).slice(1, 3).map((text) => text.trim()), { timeout: 20_000 })
        .toEqual(['every 100,000,000d 0h', 'invalid date']);
      expect((await cells('near'))[2]).toMatch(/^in (59m|1h)/);

      await page.locator('input[name="name"]').fill('Far again');
      await page.locator('input[name="everyAmount"]').fill('100000000');
      await page.locator('select[name="everyUnit"]').selectOption('days');
      await page.locator('textarea[name="payloadText"]').fill('t');
      await page.locator('[data-action="submit"]').click();
      await expect.poll(() => page.locator('[data-field="everyAmount"] .field__error').textContent())
        .toBe('An interval can be at most 36,500 days (about 100 years).');
      expect(await requestsOf('cron.add')).toEqual([]);
      expect(await page.locator('fieldset.cron__form-grid').isDisabled()).toBe(false);

      const navigate = (tab: string) => page.evaluate((route) => window.postMessage({ type: 'brimvale:navigate', tab: route }, location.origin), tab);
      await navigate('sessions');
      await expect.poll(() => sessionKeysShown(page)).toEqual(['agent:main:far', 'agent:main:main']);
      expect((await page.locator('tr', { hasText: 'agent:main:far' }).locator('td[data-key="updated"]').textContent())?.trim()).toBe('invalid date');
      await navigate('cron');
      await expect.poll(() => page.locator('tr[data-job-id]').count()).toBe(2);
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

// What the stand-in holds, read as another client would.
async function stored<T>(method: string, params: Record<string, unknown> = {}): Promise<T> {
  return (await gateway().control<{ result: T }>('POST', `/call/${method}`, params)).result;
}

describe('a model typed in the sessions list', () => {
  it('stays with its session when a reload puts another session in its row, and is saved for that session', async () => {
    const now = Date.now();
    const main = { key: 'agent:main:main', updatedAt: now - 1000 };
    const b = { key: 'agent:main:b', updatedAt: now - 2000 };
    await gateway().control('POST', '/fixtures/sessions', { sessions: [main, b] });
    const ui = await open(`/sessions#token=${TOKEN}`);
    try {
      const { page } = ui;
      const model = (key: string) => page.locator(`[data-view="sessions"] tr[data-row-key="${key}"] input[name="model"]`);
      await expect.poll(() => sessionKeysShown(page), { timeout: 20_000 }).toEqual(['agent:main:main', 'agent:main:b']);
      await model('agent:main:b').fill('typed-model');
      // A session made elsewhere, newest: the list reloads with it on top.
      await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: 'agent:main:new', updatedAt: now }, main, b] });
      await gateway().control('POST', '/events', { event: 'sessions.changed', payload: { key: 'agent:main:new', reason: 'created', ts: now } });
      await expect.poll(() => sessionKeysShown(page)).toEqual(['agent:main:new', 'agent:main:main', 'agent:main:b']);
      expect(await Promise.all(['agent:main:new', 'agent:main:main', 'agent:main:b'].map((key) => model(key).inputValue()))).toEqual(['', '', 'typed-model']);

      await model('agent:main:b').press('Tab');
      await expect.poll(() => requestsOf('sessions.patch')).toEqual([{ key: 'agent:main:b', model: 'typed-model' }]);
      const held = await stored<{ sessions: { key: string; model?: string | null }[] }>('sessions.list', { includeGlobal: true });
      expect(Object.fromEntries(held.sessions.map((s) => [s.key, s.model ?? null]))).toEqual({ 'agent:main:new': null, 'agent:main:main': null, 'agent:main:b': 'typed-model' });
      await expect.poll(() => model('agent:main:b').inputValue()).toBe('typed-model');
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('an edit of a job made elsewhere', () => {
  type Job = Record<string, unknown> & { id: string };
  const DIGEST = {
    id: 'digest', name: 'Digest', enabled: true, schedule: { kind: 'every', everyMs: 90_000 },
    payload: { kind: 'agentTurn', message: 'sum up', model: 'gpt-x', thinking: 'high' },
    delivery: { mode: 'announce', channel: 'last', bestEffort: true },
  };
  const ONCE = { id: 'once', name: 'Once', enabled: true, schedule: { kind: 'at', at: '2030-01-02T03:04:05.000Z' }, payload: { kind: 'systemEvent', text: 't' } };
  const jobsHeld = async () => Object.fromEntries((await stored<{ jobs: Job[] }>('cron.list', { includeDisabled: true })).jobs.map((job) => [job.id, job]));

  it('changes only the name: an enable changed in the list or by another client, the seconds and unknown members stay', async () => {
    await gateway().control('POST', '/fixtures/cron', { jobs: [DIGEST, ONCE] });
    const ui = await open(`/cron#token=${TOKEN}`);
    try {
      const { page } = ui;
      const row = (id: string) => page.locator(`tr[data-job-id="${id}"]`);
      const form = page.locator('form.cron__form');
      const rename = async (id: string, name: string) => {
        await form.locator('input[name="name"]').fill(name);
        await form.locator('[data-action="submit"]').click();
        await expect.poll(async () => (await jobsHeld())[id]?.name).toBe(name);
      };
      await expect.poll(() => row('digest').count(), { timeout: 20_000 }).toBe(1);

      // The interval as stored, in seconds; the list's box unticked after the form was opened.
      await row('digest').locator('[data-action="edit"]').click();
      expect([await form.locator('input[name="everyAmount"]').inputValue(), await form.locator('select[name="everyUnit"]').inputValue()]).toEqual(['90', 'seconds']);
      await row('digest').locator('input[type="checkbox"]').click();
      await expect.poll(() => form.locator('input[name="enabled"]').isChecked()).toBe(false);
      await rename('digest', 'Digest renamed');

      // A one-shot time with its seconds; disabled by another client while the form is open.
      await row('once').locator('[data-action="edit"]').click();
      expect(await form.locator('input[name="scheduleAt"]').inputValue()).toMatch(/T\d\d:04:05$/);
      await stored('cron.update', { id: 'once', patch: { enabled: false } });
      await expect.poll(() => form.locator('input[name="enabled"]').isChecked()).toBe(false);
      await rename('once', 'Once renamed');

      const held = await jobsHeld();
      expect(held.digest).toMatchObject({ ...DIGEST, name: 'Digest renamed', enabled: false });
      expect(held.digest.delivery).toEqual(DIGEST.delivery);
      expect(held.once).toMatchObject({ ...ONCE, name: 'Once renamed', enabled: false, delivery: null });
      expect(await requestsOf('cron.update')).toEqual([
        { id: 'digest', patch: { enabled: false } },
        { id: 'digest', patch: { name: 'Digest renamed' } },
        { id: 'once', patch: { name: 'Once renamed' } },
      ]);
      // The list shows what is stored.
      await expect.poll(() => row('digest').locator('input[type="checkbox"]').isChecked()).toBe(false);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);

  it('keeps the stored text of each field left as it was, in a part the user changed: spaces, line ends', async () => {
    const SPACED = {
      id: 'spaced', name: 'Spaced', enabled: true, schedule: { kind: 'cron', expr: '0  9 * * 1-5', tz: 'UTC' },
      payload: { kind: 'agentTurn', message: '  sum up\n\nthen send\n' },
    };
    await gateway().control('POST', '/fixtures/cron', { jobs: [SPACED] });
    const ui = await open(`/cron#token=${TOKEN}`);
    try {
      const { page } = ui;
      const form = page.locator('form.cron__form');
      await expect.poll(() => page.locator('tr[data-job-id="spaced"]').count(), { timeout: 20_000 }).toBe(1);
      await page.locator('tr[data-job-id="spaced"] [data-action="edit"]').click();
      await form.locator('input[name="cronTz"]').fill('Europe/Berlin');
      await form.locator('input[name="timeoutSeconds"]').fill('60');
      await form.locator('[data-action="submit"]').click();
      await expect.poll(async () => (await jobsHeld()).spaced?.schedule).toEqual({ kind: 'cron', expr: '0  9 * * 1-5', tz: 'Europe/Berlin' });
      expect((await jobsHeld()).spaced!.payload).toEqual({ ...SPACED.payload, timeoutSeconds: 60 });
    } finally {
      await ui.close();
    }
  }, 60_000);
});

