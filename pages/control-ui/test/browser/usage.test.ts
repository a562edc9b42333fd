// The usage view in Chromium against the stand-in gateway: days counted in
// the browser's own zone and drawn by the chart, the refusal of the
// time-zone members remembered across a reload, and an export that holds
// exactly the rows the table shows.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite, readStorage } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'usage-test-token';
const KOLKATA_MINUTES = 330;

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

interface RecordedRequest {
  method: string;
  params: Record<string, unknown>;
}

const DAY_MS = 86_400_000;
const kolkataDay = (ms: number) => new Date(ms + KOLKATA_MINUTES * 60_000).toISOString().slice(0, 10);
/** `hour` o'clock in Kolkata, `daysAgo` days before today there. */
const kolkataTime = (daysAgo: number, hour: number) => {
  const today = Date.parse(`${kolkataDay(Date.now())}T00:00:00Z`);
  return today - daysAgo * DAY_MS + hour * 3_600_000 - KOLKATA_MINUTES * 60_000;
};

// 02:00 in Kolkata is still the day before in UTC: the chart must follow the browser's zone.
const SESSIONS = [
  {
    key: 'agent:main:main', label: 'Desk', channel: 'webchat',
    entries: [
      { ts: kolkataTime(3, 12), input: 300, cost: 0.1, content: 'hello' },
      { ts: kolkataTime(1, 2), input: 1000, output: 200, cost: 0.6, tool: 'exec', role: 'tool', content: 'ls -l' },
    ],
  },
  {
    key: 'agent:main:telegram:group:7', label: 'Family', channel: 'telegram', provider: 'anthropic', model: 'claude-sonnet',
    entries: [
      { ts: kolkataTime(5, 12), input: 4000, output: 1000, cost: 2.5 },
      { ts: kolkataTime(1, 12), input: 50, cost: 0.02 },
    ],
  },
  { key: 'agent:ops:cron:nightly', agentId: 'ops', channel: 'cron', entries: [{ ts: kolkataTime(0, 0.5), input: 10 }] },
];

const requestsOf = async (method: string) => (await gateway().control<{ requests: RecordedRequest[] }>('GET', '/requests'))
  .requests.filter((request) => request.method === method);

const shownKeys = (page: Page) => page.locator('.usage__sessions tbody tr').evaluateAll(
  (rows) => rows.map((row) => (row as HTMLElement).dataset.key),
);

async function openUsage(options: Parameters<typeof open>[1] = {}) {
  const ui = await open(`/usage#token=${TOKEN}`, options);
  await ui.page.waitForSelector('.usage__sessions tbody tr', { timeout: 20_000 });
  return ui;
}

type ChartElement = HTMLElement & { drawnData: number[][] | null; whenDrawn(): Promise<void> };
const drawnChart = (page: Page, chart: string) => page.evaluate(async (name) => {
  const element = document.querySelector(`brimvale-usage-chart[data-chart="${name}"]`) as ChartElement;
  await element.whenDrawn();
  const canvas = element.querySelector('canvas');
  return { data: element.drawnData, canvasWidth: canvas?.width ?? 0 };
}, chart);

describe('the usage view against the stand-in gateway', () => {
  it('asks in the browser\'s zone and draws the stand-in\'s days, and a session\'s running totals', async () => {
    await gateway().control('POST', '/fixtures/usage', { sessions: SESSIONS });
    await gateway().control('DELETE', '/requests');
    const ui = await openUsage({ timezoneId: 'Asia/Kolkata' });
    try {
      const [first] = await requestsOf('sessions.usage');
      const startDate = kolkataDay(kolkataTime(6, 12));
      const endDate = kolkataDay(Date.now());
      expect(first.params).toEqual({ startDate, endDate, mode: 'specific', utcOffset: 'UTC+5:30', limit: 1000, includeContextWeight: true });

      await ui.page.waitForSelector('brimvale-usage-chart[data-chart="daily"][data-drawn]');
      const daily = await drawnChart(ui.page, 'daily');
      const days = [6, 5, 4, 3, 2, 1, 0].map((daysAgo) => kolkataTime(daysAgo, 0));
      expect(daily.data).toEqual([
        days.map((ms) => ms / 1000),
        [0, 5000, 0, 300, 0, 1250, 10],
        [0, 2.5, 0, 0.1, 0, 0.62, 0],
      ]);
      expect(daily.canvasWidth).toBeGreaterThan(0);

      await ui.page.click('tr[data-key="agent:main:main"] .usage__session-link');
      await ui.page.waitForSelector('brimvale-usage-chart[data-chart="session"][data-drawn]');
      const session = await drawnChart(ui.page, 'session');
      expect(session.data).toEqual([[kolkataTime(3, 12) / 1000, kolkataTime(1, 2) / 1000], [300, 1500], [0.1, 0.7]]);
      await expect.poll(() => ui.page.locator('.usage__log-content').allTextContents()).toEqual(['hello', 'ls -l']);
      expect((await requestsOf('sessions.usage.logs')).map((request) => request.params)).toEqual([{ key: 'agent:main:main', limit: 1000 }]);

      // Away and back: the tab draws its chart again, from the state it kept.
      const navigate = (tab: string) => ui.page.evaluate((route) => window.postMessage({ type: 'brimvale:navigate', tab: route }, location.origin), tab);
      await navigate('overview');
      await ui.page.waitForSelector('brimvale-usage-chart', { state: 'detached' });
      await navigate('usage');
      await ui.page.waitForSelector('brimvale-usage-chart[data-chart="daily"][data-drawn]');
      expect((await drawnChart(ui.page, 'daily')).data).toEqual(daily.data);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 90_000);

  it('remembers a gateway that refused the time-zone members, across a reload', async () => {
    await gateway().control('POST', '/fixtures/usage', { timeZoneParams: false, sessions: SESSIONS });
    await gateway().control('DELETE', '/requests');
    const ui = await openUsage();
    try {
      // Refused once, then asked again without them, at once.
      const asked = (await requestsOf('sessions.usage')).map((request) => 'mode' in request.params);
      expect(asked.slice(0, 2)).toEqual([true, false]);
      const stored = JSON.parse((await readStorage(ui.page, 'localStorage'))['brimvale.control.usage.date-params.v1']) as unknown;
      expect(stored).toEqual({ unsupportedGatewayKeys: [`ws://127.0.0.1:${gateway().port}`] });
      await expect.poll(() => ui.page.locator('.usage .callout--warn').textContent()).toBe('This gateway counts days in its own time zone.');
      expect(await ui.page.locator('.usage .callout--danger').count()).toBe(0);

      await gateway().control('DELETE', '/requests');
      await ui.page.reload();
      await ui.page.waitForSelector('.usage__sessions tbody tr', { timeout: 20_000 });
      const calls = [...await requestsOf('sessions.usage'), ...await requestsOf('usage.cost')];
      expect(calls.length).toBeGreaterThanOrEqual(2);
      expect(calls.filter((call) => 'mode' in call.params || 'utcOffset' in call.params)).toEqual([]);
      expect(await shownKeys(ui.page)).toHaveLength(3);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 90_000);

  it('exports exactly the rows the query and the order leave, and says when it cannot read a query', async () => {
    await gateway().control('POST', '/fixtures/usage', { sessions: SESSIONS });
    const ui = await openUsage();
    try {
      const query = ui.page.locator('.usage__query-input');
      await query.fill('mintokens:1k');
      await expect.poll(() => shownKeys(ui.page)).toEqual(['agent:main:telegram:group:7', 'agent:main:main']);
      await ui.page.click('[data-sort="tokens"]');
      await ui.page.click('[data-sort="tokens"]');
      const shown = await shownKeys(ui.page);
      expect(shown).toEqual(['agent:main:main', 'agent:main:telegram:group:7']);
      const shownTokens = await ui.page.locator('.usage__sessions tbody tr td:nth-child(6)').allTextContents();

      const exported = async (format: string) => {
        const [download] = await Promise.all([ui.page.waitForEvent('download'), ui.page.click(`[data-export="${format}"]`)]);
        return { name: download.suggestedFilename(), text: readFileSync(await download.path(), 'utf8') };
      };
      const csv = await exported('csv');
      expect(csv.name).toMatch(/^usage-\d{4}-\d{2}-\d{2}-to-\d{4}-\d{2}-\d{2}\.csv$/);
      const [header, ...lines] = csv.text.trimEnd().split('\r\n');
      const columns = header.split(',');
      const rows = lines.map((line) => line.split(','));
      expect(rows.map((row) => row[columns.indexOf('key')])).toEqual(shown);
      expect(rows.map((row) => Number(row[columns.indexOf('totalTokens')]).toLocaleString('en-US'))).toEqual(shownTokens);

      const json = JSON.parse((await exported('json')).text) as { key: string; totalTokens: number; totalCost: number }[];
      expect(json.map((row) => [row.key, row.totalTokens, row.totalCost])).toEqual([['agent:main:main', 1500, 0.7], ['agent:main:telegram:group:7', 5050, 2.52]]);

      await query.fill('mintokens:lots');
      await expect.poll(() => ui.page.locator('.usage__query-error').textContent()).toBe('"mintokens:" needs a number such as 1500, 10k or 2m, not "lots".');
      expect(await shownKeys(ui.page)).toEqual(shown);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 90_000);
});

describe('the daily chart and the cards at 1024 by 768', () => {
  // Seven days of even amounts each, today last.
  const week = (tokens: (day: number) => number, cost: (day: number) => number) => [{
    key: 'agent:main:main', label: 'Desk', channel: 'webchat',
    entries: [6, 5, 4, 3, 2, 1, 0].map((daysAgo, day) => ({ ts: Date.now() - daysAgo * DAY_MS, input: tokens(day), cost: cost(day) })),
  }];

  /** Painted pixels in the two outermost columns of the chart's canvas, on either side: a label cut at the edge. */
  const edgePixels = (page: Page) => page.evaluate(async () => {
    const element = document.querySelector('brimvale-usage-chart[data-chart="daily"]') as ChartElement;
    await element.whenDrawn();
    const canvas = element.querySelector('canvas')!;
    const image = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
    const painted = (x: number) => Array.from({ length: canvas.height }, (_, y) => image.data[(y * canvas.width + x) * 4 + 3]).filter((alpha) => alpha > 0).length;
    return { left: painted(0) + painted(1), right: painted(canvas.width - 1) + painted(canvas.width - 2) };
  });

  async function openWeek(sessions: unknown[], options: Parameters<typeof open>[1] = {}) {
    await gateway().control('POST', '/fixtures/usage', { sessions });
    const ui = await openUsage(options);
    await ui.page.setViewportSize({ width: 1024, height: 768 });
    await ui.page.waitForSelector('brimvale-usage-chart[data-chart="daily"][data-drawn]');
    // Settled at the new width: the canvas as wide as its element.
    await expect.poll(() => ui.page.evaluate(() => {
      const element = document.querySelector('brimvale-usage-chart[data-chart="daily"]') as HTMLElement;
      return element.querySelector('canvas')?.getBoundingClientRect().width === element.clientWidth;
    })).toBe(true);
    return ui;
  }

  it.each([
    ['40M to 80M tokens and $100 to $180 a day', week((day) => 40_000_000 + day * 6_000_000, (day) => 100 + day * 13)],
    ['very large days', week((day) => 500_000_000 + day * 1_000_000_000, (day) => 12_500_000 + day * 1_250_000)],
  ])('starts both scales at zero and keeps every label on the canvas: %s', async (_name, sessions) => {
    const ui = await openWeek(sessions);
    try {
      const scales = await ui.page.evaluate(() => (document.querySelector('brimvale-usage-chart[data-chart="daily"]') as HTMLElement & { drawnScales: Record<string, number[]> }).drawnScales);
      expect([scales.tokens[0], scales.cost[0]]).toEqual([0, 0]);
      expect(await edgePixels(ui.page)).toEqual({ left: 0, right: 0 });
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 90_000);

  it.each([
    ['$1,111,111.10', 1_111_111.1, 'en'],
    // Fourteen characters and more: no digit wraps onto a line of its own.
    ['$86,440,752.37', 86_440_752.37, 'zh-CN'],
    ['$123,456,789,012.35', 123_456_789_012.35, 'en'],
  ])('shows a large cost (%s) whole on its card, on one line inside the card', async (text, cost, locale) => {
    const ui = await openWeek([{ key: 'agent:main:main', label: 'Desk', entries: [{ ts: Date.now(), input: 2_000_000_000, cost }] }],
      { localStorage: { 'brimvale.i18n.locale': locale } });
    try {
      const cards = await ui.page.locator('.usage__card-value').evaluateAll((values) => values.map((value) => {
        const card = value.closest('.usage__card')!.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(value);
        const text = range.getBoundingClientRect();
        const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
        return { text: value.textContent, inside: text.left >= card.left && text.right <= card.right, whole: value.scrollWidth <= value.clientWidth && lines === 1 };
      }));
      expect(cards.filter((card) => card.text?.startsWith('$'))).toEqual([
        { text, inside: true, whole: true },
        { text, inside: true, whole: true },
      ]);
      expect(cards.filter((card) => !card.inside || !card.whole)).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 90_000);
});
