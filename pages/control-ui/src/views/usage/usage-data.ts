// The usage answers as the view reads them. The gateway's members are taken
// defensively: a missing or odd number counts as 0, a missing text as "".
import { isDateTime } from '../../i18n/i18n';
import { asObject, asText } from '../json-values';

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


const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function readTokenCounts(value: unknown): TokenCounts {
  const source = asObject(value);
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
  const source = asObject(value);
  const key = asText(source.key);
  if (key === '') return null;
  const usage = asObject(source.usage);
  const context = asObject(source.contextWeight);
  return {
    key,
    label: asText(source.label),
    sessionId: asText(source.sessionId),
    agentId: asText(source.agentId),
    channel: asText(source.channel),
    chatType: asText(source.chatType),
    provider: asText(source.provider),
    model: asText(source.model),
    updatedAt: count(source.updatedAt),
    ...readTokenCounts(usage),
    messages: count(usage.messages),
    errors: count(usage.errors),
    tools: list(usage.tools).map((tool) => asText(asObject(tool).name)).filter((name) => name !== ''),
    contextTokens: typeof context.tokens === 'number' ? context.tokens : null,
    daily: list(usage.daily).map((day) => ({ date: asText(asObject(day).date), tokens: count(asObject(day).tokens), cost: count(asObject(day).cost) }))
      .filter((day) => day.date !== ''),
  };
}

export function readUsageSessions(payload: unknown): UsageSession[] {
  return list(asObject(payload).sessions).map(readSession).filter((session): session is UsageSession => session !== null);
}

export function readCostSummary(payload: unknown): CostSummary {
  const source = asObject(payload);
  return {
    daily: list(source.daily).map((day) => ({ date: asText(asObject(day).date), ...readTokenCounts(day) })).filter((day) => day.date !== ''),
    totals: readTokenCounts(source.totals),
  };
}

/** The points of a session's time series, oldest first; a point at no date the chart could place is left out. */
export function readUsagePoints(payload: unknown): UsagePoint[] {
  return list(asObject(payload).points).filter((value) => isDateTime(asObject(value).ts)).map((value) => {
    const point = asObject(value);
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
  return list(asObject(payload).logs).map((value) => {
    const entry = asObject(value);
    return {
      ts: count(entry.ts),
      role: asText(entry.role),
      content: asText(entry.content),
      tokens: count(entry.tokens),
      cost: count(entry.cost),
      tool: asText(entry.tool),
    };
  });
}
