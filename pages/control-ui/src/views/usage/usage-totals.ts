// Totals of the sessions the view shows: over all of them, by day (every day
// of the range, empty days as zero) and the session rows in their order.
import type { DayUsage, TokenCounts, UsageSession } from './usage-data';
import { daysBetween } from './time-zone';

export interface UsageTotals extends TokenCounts {
  sessions: number;
  messages: number;
}

export function totalsOf(sessions: readonly UsageSession[]): UsageTotals {
  const totals: UsageTotals = { sessions: sessions.length, messages: 0, input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, totalCost: 0 };
  for (const session of sessions) {
    totals.messages += session.messages;
    totals.input += session.input;
    totals.output += session.output;
    totals.cacheRead += session.cacheRead;
    totals.cacheWrite += session.cacheWrite;
    totals.totalTokens += session.totalTokens;
    totals.totalCost += session.totalCost;
  }
  return totals;
}

/**
 * Tokens and cost per day of `startDate`..`endDate` over the sessions. Days
 * the gateway reports outside the range (it counted in another zone) are
 * added in date order too, so no usage goes missing from the chart.
 */
export function dailyTotals(sessions: readonly UsageSession[], startDate: string, endDate: string): DayUsage[] {
  const byDay = new Map<string, DayUsage>(daysBetween(startDate, endDate).map((date) => [date, { date, tokens: 0, cost: 0 }]));
  for (const session of sessions) {
    for (const day of session.daily) {
      const total = byDay.get(day.date) ?? { date: day.date, tokens: 0, cost: 0 };
      total.tokens += day.tokens;
      total.cost += day.cost;
      byDay.set(day.date, total);
    }
  }
  return [...byDay.values()].sort((a, b) => a.date.localeCompare(b.date));
}

export const SORT_KEYS = ['cost', 'tokens', 'messages', 'updated', 'session'] as const;
export type UsageSortKey = (typeof SORT_KEYS)[number];
export interface UsageSort {
  key: UsageSortKey;
  descending: boolean;
}

const SORT_VALUE: Record<UsageSortKey, (session: UsageSession) => number | string> = {
  cost: (session) => session.totalCost,
  tokens: (session) => session.totalTokens,
  messages: (session) => session.messages,
  updated: (session) => session.updatedAt,
  session: (session) => (session.label || session.key).toLowerCase(),
};

/** A sorted copy; ties keep the session key order so the rows never jump. */
export function sortSessions(sessions: readonly UsageSession[], sort: UsageSort): UsageSession[] {
  const value = SORT_VALUE[sort.key];
  const direction = sort.descending ? -1 : 1;
  return [...sessions].sort((a, b) => {
    const [left, right] = [value(a), value(b)];
    if (left !== right) return (left < right ? -1 : 1) * direction;
    return a.key.localeCompare(b.key);
  });
}
