// The usage methods: sessions and cost over a date range with days counted
// in the asked zone, a session's time series and logs, and a gateway that
// refuses the time-zone members as an older one would.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome } from './helpers.mjs';
import { connectClient, startProtocolGateway } from './protocol-helpers.mjs';

// 23:30 UTC on the 1st is already the 2nd in UTC+5:30 and still the 1st in UTC-3:30.
const LATE = Date.UTC(2026, 11, 1, 23, 30);
const FIXTURE = {
  sessions: [
    {
      key: 'agent:main:main', label: 'Desk', channel: 'webchat', contextTokens: 4000,
      entries: [
        { ts: Date.UTC(2026, 11, 1, 10), input: 100, output: 50, cost: 0.5, content: 'first' },
        { ts: LATE, input: 10, output: 5, cacheRead: 20, cost: 0.25, tool: 'exec', role: 'tool', content: 'ls' },
        { ts: '2026-12-03T08:00:00Z', input: 1, output: 1, cost: 0.01, error: true },
      ],
    },
    { key: 'agent:ops:cron:nightly', agentId: 'ops', entries: [{ ts: Date.UTC(2026, 10, 20), input: 7 }] },
  ],
};
const RANGE = { startDate: '2026-12-01', endDate: '2026-12-02' };

async function usageGateway(t, fixture = FIXTURE) {
  const gw = await startProtocolGateway(makeHome(t));
  assert.equal((await gw.control('POST', '/fixtures/usage', fixture)).status, 200);
  const { client, response } = await connectClient(gw);
  assert.equal(response.ok, true);
  t.after(() => client.close());
  return { gw, call: (method, params) => client.request(method, params) };
}

describe('usage methods', { concurrency: true }, () => {
  it('counts sessions and cost over the range, days in the asked zone', async (t) => {
    const { call } = await usageGateway(t);
    const cases = [
      [{ mode: 'utc' }, [['2026-12-01', 185, 0.75]]],
      [{ mode: 'specific', utcOffset: 'UTC+5:30' }, [['2026-12-01', 150, 0.5], ['2026-12-02', 35, 0.25]]],
      [{ mode: 'specific', utcOffset: 'UTC-3:30' }, [['2026-12-01', 185, 0.75]]],
    ];
    for (const [zone, days] of cases) {
      const usage = await call('sessions.usage', { ...RANGE, ...zone, limit: 1000, includeContextWeight: true });
      assert.equal(usage.ok, true, JSON.stringify(usage.error));
      const [session, ...others] = usage.payload.sessions;
      assert.deepEqual(others, [], 'the cron session has nothing in the range');
      assert.deepEqual(session.usage.daily.map((d) => [d.date, d.tokens, d.cost]), days, JSON.stringify(zone));
      assert.deepEqual(
        { key: session.key, label: session.label, messages: session.usage.messages, tools: session.usage.tools, contextWeight: session.contextWeight },
        { key: 'agent:main:main', label: 'Desk', messages: 2, tools: [{ name: 'exec', count: 1 }], contextWeight: { tokens: 4000 } },
      );
      assert.deepEqual(usage.payload.totals, { input: 110, output: 55, cacheRead: 20, cacheWrite: 0, totalTokens: 185, totalCost: 0.75 });
      const cost = await call('usage.cost', { ...RANGE, ...zone });
      assert.deepEqual(cost.payload.daily.map((d) => [d.date, d.totalTokens, d.totalCost]), days);
    }
    const withoutContext = await call('sessions.usage', { ...RANGE, mode: 'utc', limit: 1, includeContextWeight: false });
    assert.equal(withoutContext.payload.sessions[0].contextWeight, undefined);
  });

  it('refuses the time-zone members when the fixture says so, and bad parameters always', async (t) => {
    const { call } = await usageGateway(t, { ...FIXTURE, timeZoneParams: false });
    const refusals = [
      ['sessions.usage', { ...RANGE, mode: 'utc', limit: 10 }, "invalid sessions.usage params: at root: unexpected property 'mode'"],
      ['sessions.usage', { ...RANGE, utcOffset: 'UTC+1' }, "invalid sessions.usage params: at root: unexpected property 'utcOffset'"],
      ['usage.cost', { ...RANGE, mode: 'utc' }, "invalid usage.cost params: at root: unexpected property 'mode'"],
      ['usage.cost', { startDate: '1.12.2026', endDate: '2026-12-02' }, 'invalid usage.cost params: startDate must match format "date"'],
    ];
    for (const [method, params, message] of refusals) {
      const response = await call(method, params);
      assert.deepEqual([response.ok, response.error.code, response.error.message], [false, 'INVALID_REQUEST', message]);
    }
    // Without them it answers, days counted in its own zone.
    const usage = await call('sessions.usage', { ...RANGE, limit: 10, includeContextWeight: true });
    assert.equal(usage.payload.sessions[0].key, 'agent:main:main');
  });

  it('gives a session time series with running totals and its last logs', async (t) => {
    const { call, gw } = await usageGateway(t);
    const series = await call('sessions.usage.timeseries', { key: 'agent:main:main' });
    assert.deepEqual(series.payload.points.map((p) => [p.totalTokens, p.cumulativeTokens, p.cumulativeCost]), [[150, 150, 0.5], [35, 185, 0.75], [2, 187, 0.76]]);
    const logs = await call('sessions.usage.logs', { key: 'agent:main:main', limit: 2 });
    assert.deepEqual(logs.payload.logs.map((l) => [l.ts, l.role, l.tool, l.content]), [[LATE, 'tool', 'exec', 'ls'], [Date.UTC(2026, 11, 3, 8), 'assistant', undefined, '']]);
    const unknown = await call('sessions.usage.logs', { key: 'nobody', limit: 2 });
    assert.equal(unknown.error.message, 'unknown session: nobody');
    const bad = await gw.control('POST', '/fixtures/usage', { sessions: [{ entries: [] }] });
    assert.deepEqual(bad, { status: 400, body: { error: 'a usage session needs a text "key"' } });
  });

  it('shows a week of use in the default range before any fixture', async (t) => {
    const gw = await startProtocolGateway(makeHome(t));
    const { client } = await connectClient(gw);
    t.after(() => client.close());
    const today = new Date().toISOString().slice(0, 10);
    const weekAgo = new Date(Date.now() - 6 * 86_400_000).toISOString().slice(0, 10);
    const usage = await client.request('sessions.usage', { startDate: weekAgo, endDate: today, mode: 'utc', limit: 1000, includeContextWeight: true });
    assert.ok(usage.payload.sessions.length >= 2, JSON.stringify(usage.payload));
    assert.ok(usage.payload.totals.totalCost > 0);
    // Without dates the last 30 days count, in the gateway's own zone.
    const cost = await client.request('usage.cost', {});
    assert.equal(Date.parse(cost.payload.endDate) - Date.parse(cost.payload.startDate), 29 * 86_400_000);
    assert.ok(cost.payload.totals.totalCost >= usage.payload.totals.totalCost, JSON.stringify(cost.payload.totals));
  });
});
