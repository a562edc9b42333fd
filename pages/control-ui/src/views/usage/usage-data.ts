// The usage answers as the view reads them. The gateway's members are taken
// defensively: a missing or odd number counts as 0, a missing text as "".
import { isPlainObject } from '../../settings/browser-storage';

export interface TokenCounts {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  totalTokens: number;
  totalCost: number;
}

export interface DayUsage {
  date: string;
  tokens: number;
  cost: number;
}

export interface UsageSession extends TokenCounts {
  key: string;
  label: string;
  sessionId: string;
  agentId: string;
  channel: string;
  chatType: string;
  provider: string;
  model: string;
  updatedAt: number;
  messages: number;
  errors: number;
  tools: string[];
  contextTokens: number | null;
  daily: DayUsage[];
}

export interface CostSummary {
  daily: (TokenCounts & { date: string })[];
  totals: TokenCounts;
}

export interface UsagePoint {
  ts: number;
  totalTokens: number;
  cost: number;
  cumulativeTokens: number;
  cumulativeCost: number;
}

export interface UsageLogEntry {
  ts: number;
  role: string;
  content: string;
  tokens: number;
  cost: number;
  tool: string;
}

type Json = Record<string, unknown>;

const record = (value: unknown): Json => (isPlainObject(value) ? value : {});
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function readTokenCounts(value: unknown): TokenCounts {
  const source = record(value);
  const counts = {
    input: count(source.input),
    output: count(source.output),
    cacheRead: count(source.cacheRead),
    cacheWrite: count(source.cacheWrite),
    totalTokens: count(source.totalTokens),
    totalCost: count(source.totalCost),
  };
  // A gateway that leaves the total out still gave its parts.
  if (counts.totalTokens === 0) counts.totalTokens = counts.input + counts.output + counts.cacheRead + counts.cacheWrite;
  return counts;
}

function readSession(value: unknown): UsageSession | null {
  const source = record(value);
  const key = text(source.key);
  if (key === '') return null;
  const usage = record(source.usage);
  const context = record(source.contextWeight);
  return {
    key,
    label: text(source.label),
    sessionId: text(source.sessionId),
    agentId: text(source.agentId),
    channel: text(source.channel),
    chatType: text(source.chatType),
    provider: text(source.provider),
    model: text(source.model),
    updatedAt: count(source.updatedAt),
    ...readTokenCounts(usage),
    messages: count(usage.messages),
    errors: count(usage.errors),
    tools: list(usage.tools).map((tool) => text(record(tool).name)).filter((name) => name !== ''),
    contextTokens: typeof context.tokens === 'number' ? context.tokens : null,
    daily: list(usage.daily).map((day) => ({ date: text(record(day).date), tokens: count(record(day).tokens), cost: count(record(day).cost) }))
      .filter((day) => day.date !== ''),
  };
}

export function readUsageSessions(payload: unknown): UsageSession[] {
  return list(record(payload).sessions).map(readSession).filter((session): session is UsageSession => session !== null);
}

export function readCostSummary(payload: unknown): CostSummary {
  const source = record(payload);
  return {
    daily: list(source.daily).map((day) => ({ date: text(record(day).date), ...readTokenCounts(day) })).filter((day) => day.date !== ''),
    totals: readTokenCounts(source.totals),
  };
}

export function readUsagePoints(payload: unknown): UsagePoint[] {
  return list(record(payload).points).map((value) => {
    const point = record(value);
    return {
      ts: count(point.ts),
      totalTokens: count(point.totalTokens),
      cost: count(point.cost),
      cumulativeTokens: count(point.cumulativeTokens),
      cumulativeCost: count(point.cumulativeCost),
    };
  }).sort((a, b) => a.ts - b.ts);
}

export function readUsageLogs(payload: unknown): UsageLogEntry[] {
  return list(record(payload).logs).map((value) => {
    const entry = record(value);
    return {
      ts: count(entry.ts),
      role: text(entry.role),
      content: text(entry.content),
      tokens: count(entry.tokens),
      cost: count(entry.cost),
      tool: text(entry.tool),
    };
  });
}
