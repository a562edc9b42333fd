import { describe, expect, it } from 'vitest';
import { readCostSummary, readUsageSessions } from './usage-data';
import { usageSession } from '../../../test/support/views/usage/usage-test-data';
import { dailyTotals, sortSessions, totalsOf } from './usage-totals';

const a = usageSession({
  key: 'a', label: 'Zed', totalTokens: 100, totalCost: 1, messages: 3, input: 60, output: 40, updatedAt: 5,
  daily: [{ date: '2026-12-10', tokens: 70, cost: 0.7 }, { date: '2026-12-12', tokens: 30, cost: 0.3 }],
});
const b = usageSession({
  key: 'b', totalTokens: 50, totalCost: 2, messages: 1, input: 50, updatedAt: 9,
  daily: [{ date: '2026-12-12', tokens: 50, cost: 2 }],
});
const c = usageSession({ key: 'c', label: 'alpha', totalTokens: 100, totalCost: 0, messages: 7, updatedAt: 1 });

describe('usage totals', () => {
  it('adds up the shown sessions', () => {
    expect(totalsOf([a, b])).toEqual({ sessions: 2, messages: 4, input: 110, output: 40, cacheRead: 0, cacheWrite: 0, totalTokens: 150, totalCost: 3 });
    expect(totalsOf([])).toMatchObject({ sessions: 0, totalTokens: 0, totalCost: 0 });
  });

  it('lists every day of the range, empty days as zero, and keeps days the gateway put outside it', () => {
    expect(dailyTotals([a, b], '2026-12-10', '2026-12-12')).toEqual([
      { date: '2026-12-10', tokens: 70, cost: 0.7 },
      { date: '2026-12-11', tokens: 0, cost: 0 },
      { date: '2026-12-12', tokens: 80, cost: 2.3 },
    ]);
    expect(dailyTotals([a], '2026-12-11', '2026-12-11').map((day) => day.date)).toEqual(['2026-12-10', '2026-12-11', '2026-12-12']);
  });

  it.each([
    [{ key: 'cost', descending: true }, ['b', 'a', 'c']],
    [{ key: 'cost', descending: false }, ['c', 'a', 'b']],
    // A tie keeps the key order whichever way the column runs.
    [{ key: 'tokens', descending: true }, ['a', 'c', 'b']],
    [{ key: 'tokens', descending: false }, ['b', 'a', 'c']],
    [{ key: 'messages', descending: true }, ['c', 'a', 'b']],
    [{ key: 'updated', descending: true }, ['b', 'a', 'c']],
    // By name: the label, else the key, without regard to case.
    [{ key: 'session', descending: false }, ['c', 'b', 'a']],
  ] as const)('sorted by %j: %j', (sort, keys) => {
    expect(sortSessions([a, b, c], sort).map((session) => session.key)).toEqual(keys);
  });
});

describe('reading the gateway answers', () => {
  it('takes what it can of odd members and drops sessions without a key', () => {
    const sessions = readUsageSessions({
      sessions: [
        { key: 'x', label: 5, usage: { input: 10, output: '7', cacheRead: 2, totalCost: 0.1, messages: 3, tools: [{ name: 'exec', count: 2 }, {}], daily: [{ date: '2026-12-01', tokens: 12 }, { tokens: 1 }] }, contextWeight: { tokens: 40 } },
        { label: 'no key' },
        'junk',
      ],
    });
    expect(sessions).toEqual([usageSession({
      key: 'x', label: '', agentId: '', chatType: '', provider: '', model: '', input: 10, cacheRead: 2, totalTokens: 12,
      totalCost: 0.1, messages: 3, tools: ['exec'], contextTokens: 40, daily: [{ date: '2026-12-01', tokens: 12, cost: 0 }],
    })]);
    expect(readUsageSessions(null)).toEqual([]);
    expect(readCostSummary({ daily: [{ date: '2026-12-01', totalTokens: 5, totalCost: 1 }], totals: { input: 3, output: 2 } })).toEqual({
      daily: [{ date: '2026-12-01', input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 5, totalCost: 1 }],
      totals: { input: 3, output: 2, cacheRead: 0, cacheWrite: 0, totalTokens: 5, totalCost: 0 },
    });
  });
});
