import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GatewayRequester } from '../../gateway/client';
import { GatewayRequestError } from '../../gateway/errors';
import { shownText } from '../../i18n/i18n';
import { USAGE_DATE_PARAMS_KEY } from '../../settings/storage-keys';
import { UsageController, type UsageHost } from './controller';
import { browserUtcOffsetText } from './time-zone';

type Handler = (params: Record<string, unknown>) => unknown;

// Answers each method with its handler (a value, a promise, or a throw) and
// logs every request.
class FakeClient implements GatewayRequester {
  readonly calls: { method: string; params: Record<string, unknown> }[] = [];
  constructor(readonly handlers: Record<string, Handler>) {}
  async request<T>(method: string, params: object = {}): Promise<T> {
    this.calls.push({ method, params: params as Record<string, unknown> });
    const handler = this.handlers[method];
    if (!handler) throw new GatewayRequestError({ code: 'INVALID_REQUEST', message: `unknown method: ${method}` });
    return (await handler(params as Record<string, unknown>)) as T;
  }
  methods = () => this.calls.map((call) => call.method);
}

const SESSIONS = {
  sessions: [
    { key: 'agent:main:main', label: 'Desk', agentId: 'main', usage: { totalTokens: 500, totalCost: 1.5, messages: 4, daily: [{ date: '2026-12-10', tokens: 500, cost: 1.5 }] } },
    { key: 'agent:ops:cron:nightly', usage: { totalTokens: 80, totalCost: 0.1, messages: 1 } },
  ],
};
const COST = { daily: [{ date: '2026-12-10', totalTokens: 580, totalCost: 1.6 }], totals: { totalTokens: 580, totalCost: 1.6 } };
const REFUSAL = () => {
  throw new GatewayRequestError({ code: 'INVALID_REQUEST', message: "invalid sessions.usage params: at root: unexpected property 'mode'" });
};

const usageHandlers = (): Record<string, Handler> => ({ 'sessions.usage': () => SESSIONS, 'usage.cost': () => COST });

function setUp(handlers: Record<string, Handler> = usageHandlers(), gatewayUrl = 'ws://127.0.0.1:28789') {
  const client = new FakeClient(handlers);
  const host: UsageHost & { updates: number } = {
    settings: { gatewayUrl },
    updates: 0,
    gatewayClient: () => client,
    requestUpdate() { this.updates += 1; },
  };
  return { client, host, usage: new UsageController(host, () => 'http://127.0.0.1:28789/usage') };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T09:30:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('the usage controller', () => {
  it('asks for the last seven days with the time-zone members, both calls at once, and shows the answer', async () => {
    const { client, usage } = setUp();
    expect(usage.startDate).toBe('2026-12-08');
    expect(usage.endDate).toBe('2026-12-14');
    await usage.load();
    const range = { startDate: '2026-12-08', endDate: '2026-12-14' };
    const local = { mode: 'specific', utcOffset: browserUtcOffsetText(new Date()) };
    expect(client.calls).toEqual([
      { method: 'sessions.usage', params: { ...range, ...local, limit: 1000, includeContextWeight: true } },
      { method: 'usage.cost', params: { ...range, ...local } },
    ]);
    expect(usage.sessions?.map((session) => session.key)).toEqual(['agent:main:main', 'agent:ops:cron:nightly']);
    expect(usage.cost?.totals.totalCost).toBe(1.6);
    expect(usage.timeZoneSent).toBe(true);

    usage.setTimeZone('utc');
    await vi.runAllTimersAsync();
    expect(client.calls.slice(2).map((call) => call.params)).toEqual([
      { ...range, mode: 'utc', limit: 1000, includeContextWeight: true },
      { ...range, mode: 'utc' },
    ]);
  });

  it('remembers a gateway that refuses the time-zone members and asks it without them from then on', async () => {
    const { client, usage } = setUp({ ...usageHandlers(), 'sessions.usage': (params) => ('mode' in params ? REFUSAL() : SESSIONS) }, 'WS://LocalHost:28789/');
    await usage.load();
    // Refused, then both again at once without the members, and no error left.
    expect(client.methods()).toEqual(['sessions.usage', 'usage.cost', 'sessions.usage', 'usage.cost']);
    expect(client.calls.slice(2).map((call) => Object.keys(call.params).sort())).toEqual([
      ['endDate', 'includeContextWeight', 'limit', 'startDate'],
      ['endDate', 'startDate'],
    ]);
    expect([usage.error, usage.sessions?.length, usage.timeZoneSent]).toEqual([null, 2, false]);
    expect(JSON.parse(localStorage.getItem(USAGE_DATE_PARAMS_KEY)!)).toEqual({ unsupportedGatewayKeys: ['ws://localhost:28789'] });

    // A page opened later asks that gateway without them at once; another gateway still gets them.
    const later = setUp(usageHandlers(), 'ws://localhost:28789');
    await later.usage.load();
    expect(later.client.calls.map((call) => 'utcOffset' in call.params)).toEqual([false, false]);
    const other = setUp(usageHandlers(), 'ws://127.0.0.1:18789');
    await other.usage.load();
    expect(other.client.calls.map((call) => call.params.mode)).toEqual(['specific', 'specific']);
  });

  it('recognises the refusal from usage.cost too, when its answer comes first', async () => {
    // Both refuse the members, each naming itself; usage.cost answers at once, sessions.usage later.
    const refuses = (method: string, answer: unknown, delayMs: number): Handler => async (params) => {
      if (!('mode' in params)) return answer;
      await new Promise((resolve) => { setTimeout(resolve, delayMs); });
      throw new GatewayRequestError({ code: 'INVALID_REQUEST', message: `invalid ${method} params: at root: unexpected property 'mode'` });
    };
    const { client, usage } = setUp({ 'sessions.usage': refuses('sessions.usage', SESSIONS, 50), 'usage.cost': refuses('usage.cost', COST, 0) });
    const loading = usage.load();
    await vi.runAllTimersAsync();
    await loading;
    expect(client.calls.map((call) => [call.method, 'mode' in call.params])).toEqual([
      ['sessions.usage', true], ['usage.cost', true], ['sessions.usage', false], ['usage.cost', false],
    ]);
    expect([usage.error, usage.sessions?.length, usage.cost?.totals.totalCost, usage.timeZoneSent]).toEqual([null, 2, 1.6, false]);
    expect(JSON.parse(localStorage.getItem(USAGE_DATE_PARAMS_KEY)!)).toEqual({ unsupportedGatewayKeys: ['ws://127.0.0.1:28789'] });
  });

  it.each([
    ['another refusal', { code: 'INVALID_REQUEST', message: "invalid sessions.usage params: at root: unexpected property 'limit'" }, "invalid sessions.usage params: at root: unexpected property 'limit'"],
    ['a missing scope', { code: 'INVALID_REQUEST', message: 'missing scope: operator.read', details: { code: 'AUTH_UNAUTHORIZED' } }, 'This connection is missing operator.read, so usage cannot be loaded yet.'],
  ])('shows %s as its error without retrying or remembering, and a missing scope clears the data', async (_name, failure, text) => {
    let fail = false;
    const { client, usage } = setUp({ ...usageHandlers(), 'sessions.usage': () => { if (fail) throw new GatewayRequestError(failure); return SESSIONS; } });
    await usage.load();
    fail = true;
    await usage.load();
    expect(usage.error).toBe(text);
    expect(client.calls).toHaveLength(4);
    expect(usage.sessions === null).toBe(failure.message.startsWith('missing scope'));
    expect(localStorage.getItem(USAGE_DATE_PARAMS_KEY)).toBeNull();
  });

  it('reloads 400 ms after the last date change, with the dates of that moment', async () => {
    const { client, usage } = setUp();
    usage.setStartDate('2026-12-01');
    await vi.advanceTimersByTimeAsync(300);
    usage.setEndDate('2026-12-05');
    await vi.advanceTimersByTimeAsync(399);
    expect(client.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(client.calls.map((call) => [call.method, call.params.startDate, call.params.endDate])).toEqual([
      ['sessions.usage', '2026-12-01', '2026-12-05'],
      ['usage.cost', '2026-12-01', '2026-12-05'],
    ]);
  });

  it('follows today at every load while the range is untouched, and keeps a range the user chose', async () => {
    const { client, usage } = setUp();
    const asked = () => client.calls.filter((call) => call.method === 'sessions.usage').map((call) => [call.params.startDate, call.params.endDate]);
    await usage.load();
    // The page stays open: two days on, the tab's refresh asks for the week up to the new today.
    vi.setSystemTime(new Date('2026-12-16T09:30:00Z'));
    await usage.load();
    expect(asked()).toEqual([['2026-12-08', '2026-12-14'], ['2026-12-10', '2026-12-16']]);
    expect([usage.startDate, usage.endDate]).toEqual(['2026-12-10', '2026-12-16']);

    // A date the user picks stays, at the next refresh and a day later too.
    usage.setStartDate('2026-12-01');
    await vi.advanceTimersByTimeAsync(400);
    vi.setSystemTime(new Date('2026-12-17T09:30:00Z'));
    await usage.load();
    expect(asked().slice(2)).toEqual([['2026-12-01', '2026-12-16'], ['2026-12-01', '2026-12-16']]);
  });

  it('keeps the answer of the latest range when an earlier load ends after it', async () => {
    let releaseFirst: () => void = () => {};
    const first = new Promise<void>((resolve) => { releaseFirst = resolve; });
    const { usage } = setUp({
      ...usageHandlers(),
      'sessions.usage': async (params) => {
        if (params.startDate === '2026-12-08') await first;
        return { sessions: [{ key: `from ${String(params.startDate)}` }] };
      },
    });
    const initial = usage.load();
    usage.setStartDate('2026-12-01');
    await vi.advanceTimersByTimeAsync(400);
    expect(usage.sessions?.map((session) => session.key)).toEqual(['from 2026-12-01']);
    releaseFirst();
    await initial;
    expect(usage.sessions?.map((session) => session.key)).toEqual(['from 2026-12-01']);
  });

  it.each([
    ['', '2026-12-05', 'Choose a start and an end date.'],
    ['2026-12-09', '2026-12-05', 'The start date is after the end date.'],
  ])('sends nothing for the range %j to %j and says why', async (start, end, text) => {
    const { client, usage } = setUp();
    usage.setEndDate(end);
    usage.setStartDate(start);
    await vi.advanceTimersByTimeAsync(400);
    expect([client.calls, usage.error && shownText(usage.error)]).toEqual([[], text]);
  });

  it('filters with the query, keeps the last readable filter under an error, and exports what it shows', async () => {
    const { usage } = setUp();
    await usage.load();
    usage.setQuery('mintokens:0.1k');
    expect(usage.shownSessions().map((session) => session.key)).toEqual(['agent:main:main']);
    usage.setQuery('mintokens:lots');
    expect(usage.queryError && shownText(usage.queryError)).toBe('"mintokens:" needs a number such as 1500, 10k or 2m, not "lots".');
    expect(usage.shownSessions().map((session) => session.key)).toEqual(['agent:main:main']);
    usage.setQuery('');
    usage.addFilter('label', 'Desk');
    usage.addFilter('agent', 'main');
    expect([usage.query, usage.queryError]).toEqual(['label:Desk agent:main', null]);
    expect(JSON.parse(usage.exportFile('json').text)).toMatchObject([{ key: 'agent:main:main', totalTokens: 500 }]);
    expect(usage.totals()).toMatchObject({ sessions: 1, totalTokens: 500, totalCost: 1.5 });
    expect(usage.days().find((day) => day.date === '2026-12-10')).toEqual({ date: '2026-12-10', tokens: 500, cost: 1.5 });

    usage.setQuery('');
    usage.setSort('cost');
    expect(usage.sort).toEqual({ key: 'cost', descending: false });
    expect(usage.exportFile('csv').text.split('\r\n').slice(1, 3).map((line) => line.split(',')[0])).toEqual(['agent:ops:cron:nightly', 'agent:main:main']);
  });

  it('loads a session detail, and the latest chosen session wins', async () => {
    let releaseSlow: () => void = () => {};
    const slow = new Promise<void>((resolve) => { releaseSlow = resolve; });
    const { client, usage } = setUp({
      'sessions.usage.timeseries': async (params) => {
        if (params.key === 'slow') await slow;
        return { points: [{ ts: 2000, totalTokens: 5, cumulativeTokens: 15 }, { ts: 1000, totalTokens: 10, cumulativeTokens: 10 }] };
      },
      'sessions.usage.logs': (params) => ({ logs: [{ ts: 1000, role: 'assistant', content: `for ${String(params.key)}`, tokens: 10 }] }),
    });
    const first = usage.selectSession('slow');
    expect(usage.detail).toMatchObject({ key: 'slow', loading: true });
    await usage.selectSession('agent:main:main');
    releaseSlow();
    await first;
    expect(client.calls.slice(2)).toEqual([
      { method: 'sessions.usage.timeseries', params: { key: 'agent:main:main' } },
      { method: 'sessions.usage.logs', params: { key: 'agent:main:main', limit: 1000 } },
    ]);
    expect(usage.detail).toMatchObject({ key: 'agent:main:main', loading: false, error: null, logs: [{ content: 'for agent:main:main' }] });
    expect(usage.detail?.points.map((point) => point.ts)).toEqual([1000, 2000]);

    client.handlers['sessions.usage.logs'] = () => { throw new GatewayRequestError({ code: 'UNAVAILABLE', message: 'logs unavailable' }); };
    await usage.selectSession('agent:main:main');
    expect(usage.detail).toMatchObject({ loading: false, error: 'logs unavailable', points: [] });
    await usage.selectSession(null);
    expect(usage.detail).toBeNull();
  });

  it('sends nothing without a client', async () => {
    const { host, usage } = setUp();
    host.gatewayClient = () => null;
    await usage.load();
    await usage.selectSession('x');
    expect([usage.loading, usage.sessions, usage.detail]).toEqual([false, null, null]);
  });
});
