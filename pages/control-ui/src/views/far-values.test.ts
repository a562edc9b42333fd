// Values a gateway may send where a time or a number belongs (another
// client stored them): past the last date, NaN, infinite, a text. Every
// formatter the views use shows them as a placeholder, and a view holding
// them renders its other data as usual.
import { html, render } from 'lit';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeViewApp } from '../../test/support/views/fake-view-app';
import { formatDateTime, formatNumber, formatTimeOfDay } from '../i18n/i18n';
import { keyedList } from '../ui/keyed-list';
import { CronController } from './cron/controller';
import { renderCron } from './cron/view';
import { formatDuration, formatMoment, formatRelative } from './format-time';
import { DebugController } from './debug/controller';
import { renderDebug } from './debug/view';
import { OverviewController } from './overview/controller';
import { renderOverview } from './overview/view';
import { SessionsController } from './sessions/controller';
import { renderSessions } from './sessions/view';
import { compactCostText, compactNumber, costText, countText, timeText } from './usage/format';

afterEach(() => document.body.replaceChildren());

const NOW = Date.UTC(2026, 11, 15, 12);
// What JSON can carry (1e400 reads as Infinity), and what a careless client sends.
const NO_NUMBERS: unknown[] = [Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, '1765800000000', true, {}];
const NO_DATES: unknown[] = [...NO_NUMBERS, 8_640_000_000_000_001, 1e20, -1e20];

const FORMATTERS: [string, (value: never) => string, unknown[]][] = [
  ['formatDateTime', formatDateTime, NO_DATES],
  ['formatTimeOfDay', formatTimeOfDay, NO_DATES],
  ['formatNumber', formatNumber, NO_NUMBERS],
  ['formatDuration', formatDuration, [...NO_NUMBERS, -1, 1e20]],
  ['formatRelative', (value) => formatRelative(value, NOW), NO_DATES],
  ['formatMoment', formatMoment, NO_DATES],
  ['compactNumber', compactNumber, NO_NUMBERS],
  ['costText', costText, NO_NUMBERS],
  ['compactCostText', compactCostText, NO_NUMBERS],
  ['countText', countText, NO_NUMBERS],
  ['timeText local', (value) => timeText(value, 'local'), NO_DATES],
  ['timeText utc', (value) => timeText(value, 'utc'), NO_DATES],
];

describe('the formatters of times and numbers', () => {
  it.each(FORMATTERS)('%s shows a placeholder for a value it cannot write', (_name, format, values) => {
    for (const value of values) {
      const shown = format(value as never);
      expect(shown, String(value)).toMatch(/^(n\/a|invalid date|out of range|–)$/);
    }
  });

  it('still write what they can hold, up to the last date', () => {
    expect(formatDateTime(8.64e15)).toMatch(/275760/);
    expect(formatDuration(8.64e15)).toBe('100,000,000d 0h');
    expect(formatRelative(NOW + 90_000, NOW)).toBe('in 1m 30s');
    expect([compactNumber(2_500_000_000), compactNumber(999_960), compactCostText(12_500), compactCostText(180)]).toEqual(['2.5B', '1M', '$12.5k', '$180']);
    expect(costText(1_111_111.1)).toBe('$1,111,111.10');
    // A negative amount (a refund) carries its sign before the dollar sign.
    expect([costText(-1.5), costText(-0.001), costText(-0.00001), compactCostText(-180), compactCostText(-12_500)])
      .toEqual(['-$1.50', '-$0.0010', '$0.0000', '-$180', '-$12.5k']);
  });
});

describe('a view holding such values', () => {
  const FAR = 8_640_000_000_000_000;
  const job = (id: string, state: Record<string, unknown>, everyMs = 60_000) => ({
    id, name: id, enabled: true, schedule: { kind: 'every', everyMs }, payload: { kind: 'systemEvent', text: 't' }, state,
  });

  it('the scheduled jobs view renders every job, a far one with its placeholders', async () => {
    const page = fakeViewApp({ tab: 'cron' });
    const controller = new CronController(page.app);
    controller.status = { enabled: true, jobs: 3, nextWakeAtMs: 1e20 };
    controller.jobs = {
      entries: [
        job('far', { nextRunAtMs: FAR + 60_000, lastRunAtMs: Number.NaN }, FAR),
        job('text', { nextRunAtMs: 'soon', lastRunAtMs: -1e20 }),
        job('plain', { nextRunAtMs: Date.now() + 600_000 }),
      ],
      total: 3,
      nextOffset: null,
    };
    controller.runs = { entries: [{ jobId: 'far', ts: 1e20, status: 'ok', durationMs: Number.POSITIVE_INFINITY }], total: 1, nextOffset: null };
    const container = document.createElement('div');
    document.body.append(container);
    render(renderCron(controller), container);
    const cells = (id: string) => [...container.querySelectorAll(`tr[data-job-id="${id}"] td`)].slice(1, 4).map((td) => td.textContent?.trim());
    expect(cells('far')).toEqual(['every 100,000,000d 0h', 'invalid date', 'invalid date']);
    expect(cells('text')).toEqual(['every 1m 0s', 'n/a', 'invalid date']);
    expect(cells('plain')[1]).toMatch(/^in \d+/);
    expect(container.querySelector('tr[data-run-job="far"]')?.textContent).toContain('invalid date');
    expect(container.querySelector('.cron__status')?.textContent).toContain('invalid date');
  });

  it('the sessions view lists a session whose time no date can hold', async () => {
    const page = fakeViewApp();
    page.answer('sessions.list', { sessions: [{ key: 'agent:main:far', updatedAt: 1e20, totalTokens: 1e400 }, { key: 'agent:main:near', updatedAt: NOW }] });
    const controller = new SessionsController(page.app);
    await controller.load();
    const container = document.createElement('div');
    document.body.append(container);
    render(renderSessions(controller), container);
    const row = [...container.querySelectorAll('tbody tr')].find((tr) => tr.textContent?.includes('agent:main:far'))!;
    expect(row.querySelector('td[data-key="updated"]')?.textContent?.trim()).toBe('invalid date');
    expect(container.querySelectorAll('td[data-key="key"]')).toHaveLength(2);
  });
});

describe('counts a gateway sends, written into a text', () => {
  // 1e21 is where a number written as it is turns into "1e+21"; 1e400 reads as Infinity.
  const HUGE = 1e21;
  const shown = (container: HTMLElement, selector: string) => container.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim();
  const mount = (template: unknown) => {
    const container = document.createElement('div');
    document.body.append(container);
    render(template, container);
    return container;
  };

  it('are grouped, or "n/a" for what is no finite number, in each view that shows one', async () => {
    const overview = fakeViewApp()
      .answer('sessions.list', { count: HUGE, sessions: [{ key: 'agent:main:main', compactionCheckpointCount: HUGE }] })
      .answer('cron.status', { enabled: true, jobs: HUGE })
      .answer('cron.list', { jobs: [], total: 0 })
      .answer('models.list', { models: [] })
      .answer('status', { securityAudit: { summary: { critical: HUGE, warn: Number.POSITIVE_INFINITY, info: 2 } } });
    const overviewController = new OverviewController(overview.app);
    await overviewController.load();
    const overviewShown = mount(renderOverview(overviewController));
    expect([shown(overviewShown, '[data-stat="sessions"] strong'), shown(overviewShown, '[data-stat="cron"] strong')?.split(' ')[0]])
      .toEqual(['1,000,000,000,000,000,000,000', '1,000,000,000,000,000,000,000']);

    const debugController = new DebugController(overview.app);
    await debugController.load();
    expect(shown(mount(renderDebug(debugController, { methods: [], eventLog: [], helloHealth: null })), '.debug__audit'))
      .toBe('Security audit: Critical 1,000,000,000,000,000,000,000 Warnings n/a Info 2');

    const cron = new CronController(fakeViewApp({ tab: 'cron' }).app);
    cron.jobs = { entries: [{ id: 'a', name: 'a', schedule: { kind: 'every', everyMs: 60_000 } }], total: HUGE, nextOffset: null };
    expect(shown(mount(renderCron(cron)), '.data-table__pager span')).toBe('1 of 1,000,000,000,000,000,000,000 jobs');

    const sessions = new SessionsController(overview.app);
    await sessions.load();
    expect(shown(mount(renderSessions(sessions)), '[data-action="checkpoints"]')).toBe('Checkpoints (1,000,000,000,000,000,000,000)');
  });
});

describe('a row whose render throws', () => {
  it('shows its error in its own place; the rows around it render', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const container = document.createElement('div');
    const rows = ['a', 'broken', 'c'];
    render(html`<ul>${keyedList(rows, (row) => row, (row) => {
      if (row === 'broken') throw new RangeError('Invalid time value');
      return html`<li class="ok">${row}</li>`;
    })}</ul>`, container);
    expect([...container.querySelectorAll('li.ok')].map((li) => li.textContent)).toEqual(['a', 'c']);
    expect(container.querySelector('.row-error')?.textContent?.trim()).toBe('This entry could not be shown: Invalid time value');
    vi.restoreAllMocks();
  });
});
