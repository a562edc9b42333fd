// What the overview reads out of each answer: counts, times and the hints.
// Every reader takes whatever the gateway sent and answers null (or zero)
// for a shape it does not know.
import { t } from '../../i18n/i18n';
import { asObject } from '../json-values';

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

const RECENT_PRESENCE_MS = 5 * 60_000;

/** Instances whose beacon is at most 5 minutes old. */
export function recentInstanceCount(presence: unknown, nowMs: number): number {
  if (!Array.isArray(presence)) return 0;
  return presence.filter((entry) => {
    const ts = num(asObject(entry).ts);
    return ts !== null && nowMs - ts <= RECENT_PRESENCE_MS;
  }).length;
}

export function sessionCount(list: unknown): number | null {
  const record = asObject(list);
  return num(record.count) ?? (Array.isArray(record.sessions) ? record.sessions.length : null);
}

export interface CronSummary {
  enabled: boolean | null;
  jobs: number | null;
  nextWakeAtMs: number | null;
  /** The job that wakes next, from the list sorted by next run. */
  nextJobName: string | null;
}

export function cronSummary(status: unknown, list: unknown): CronSummary {
  const s = asObject(status);
  const jobs = Array.isArray(asObject(list).jobs) ? (asObject(list).jobs as unknown[]) : [];
  const next = jobs.map(asObject).find((job) => num(asObject(job.state).nextRunAtMs) !== null);
  return {
    enabled: typeof s.enabled === 'boolean' ? s.enabled : null,
    jobs: num(s.jobs),
    nextWakeAtMs: num(s.nextWakeAtMs),
    nextJobName: typeof next?.name === 'string' ? next.name : null,
  };
}

/** The number of entries of a list member ("models", "skills"), or null. */
export function listLength(result: unknown, member: string): number | null {
  const list = asObject(result)[member];
  return Array.isArray(list) ? list.length : null;
}

/** The totals of a usage answer (tokens) and of a cost answer (cost). */
export function usageTotals(usage: unknown, cost: unknown): { tokens: number | null; cost: number | null } {
  const tokens = asObject(asObject(usage).totals).totalTokens;
  const totalCost = asObject(asObject(cost).totals).totalCost;
  return { tokens: num(tokens), cost: num(totalCost) };
}

const AUTH_FAILURE_CODES = new Set([
  'AUTH_REQUIRED', 'AUTH_UNAUTHORIZED', 'AUTH_TOKEN_MISSING', 'AUTH_TOKEN_MISMATCH', 'AUTH_TOKEN_NOT_CONFIGURED',
  'AUTH_PASSWORD_MISSING', 'AUTH_PASSWORD_MISMATCH', 'AUTH_PASSWORD_NOT_CONFIGURED', 'AUTH_DEVICE_TOKEN_MISMATCH',
  'AUTH_BOOTSTRAP_TOKEN_INVALID', 'AUTH_RATE_LIMITED',
]);

export type OverviewHint = 'pairing' | 'auth' | 'insecure';

/** A hint's text in the current locale (the log-in gate shows the same ones). */
export const hintText = (hint: OverviewHint): string => t(`overview.hints.${hint}`);

/** The hints for the last connection error and for the page's context. */
export function overviewHints(lastErrorCode: string | null, secureContext: boolean): OverviewHint[] {
  const hints: OverviewHint[] = [];
  if (lastErrorCode === 'PAIRING_REQUIRED') hints.push('pairing');
  if (lastErrorCode !== null && AUTH_FAILURE_CODES.has(lastErrorCode)) hints.push('auth');
  if (!secureContext) hints.push('insecure');
  return hints;
}

/** The lines of a log tail, newest last, as text. */
export function logLines(result: unknown): string[] {
  const lines = asObject(result).lines;
  return Array.isArray(lines) ? lines.map((line) => (typeof line === 'string' ? line : JSON.stringify(line))) : [];
}
