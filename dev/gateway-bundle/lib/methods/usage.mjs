// Token usage and cost: each session holds its usage entries (one a model
// answer or tool call, with a time), and the answers are counted from them
// for the asked date range, days counted in the asked zone. A fixture may
// make the gateway one of a version that does not know the time-zone
// members and refuses them as unexpected.
//
// POST /fixtures/usage:
//   { "timeZoneParams": true,
//     "sessions": [ { "key": "agent:main:main", "label"?, "sessionId"?, "agentId"?, "channel"?, "chatType"?,
//                     "provider"?, "model"?, "contextTokens"?,
//                     "entries": [ { "ts": ms or ISO text, "role"?, "input"?, "output"?, "cacheRead"?,
//                                    "cacheWrite"?, "cost"?, "tool"?, "content"?, "error"? } ] } ] }

import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const DAY_MS = 86_400_000;
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const OFFSET = /^UTC([+-])(\d{1,2})(?::(\d{2}))?$/;
const RANGE_MEMBERS = ['startDate', 'endDate'];
const ZONE_MEMBERS = ['mode', 'utcOffset'];

const number = (value) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);
const text = (value, fallback = '') => (typeof value === 'string' ? value : fallback);

function readEntry(entry) {
  if (!isPlainObject(entry)) throw new Error('a usage entry must be an object');
  const ts = typeof entry.ts === 'string' ? Date.parse(entry.ts) : entry.ts;
  if (typeof ts !== 'number' || !Number.isFinite(ts)) throw new Error('a usage entry needs a time "ts"');
  return {
    ts,
    role: text(entry.role, 'assistant'),
    input: number(entry.input),
    output: number(entry.output),
    cacheRead: number(entry.cacheRead),
    cacheWrite: number(entry.cacheWrite),
    cost: number(entry.cost),
    tool: text(entry.tool),
    content: text(entry.content),
    error: entry.error === true,
  };
}

function readSession(session, index) {
  if (!isPlainObject(session) || typeof session.key !== 'string' || session.key === '') {
    throw new Error('a usage session needs a text "key"');
  }
  return {
    key: session.key,
    label: text(session.label),
    sessionId: text(session.sessionId, `usage-${index + 1}`),
    agentId: text(session.agentId, 'main'),
    channel: text(session.channel, 'webchat'),
    chatType: text(session.chatType, 'direct'),
    provider: text(session.provider, 'openai'),
    model: text(session.model, 'gpt-4o'),
    contextTokens: typeof session.contextTokens === 'number' ? session.contextTokens : null,
    entries: (Array.isArray(session.entries) ? session.entries : []).map(readEntry).sort((a, b) => a.ts - b.ts),
  };
}

// A week of made-up use up to the gateway's start, so a fresh stand-in shows
// something in the usage view's default range.
function defaultState(nowMs) {
  const hour = 3_600_000;
  const entries = (count, every, base) => Array.from({ length: count }, (_, i) => ({
    ts: nowMs - (count - i) * every,
    input: base + (i % 5) * 120,
    output: Math.round(base / 3) + (i % 3) * 40,
    cacheRead: i % 2 === 0 ? base : 0,
    cost: Number(((base + (i % 5) * 120) * 0.000003 + (base / 3) * 0.000012).toFixed(6)),
    tool: i % 4 === 0 ? 'web_search' : '',
    role: i % 4 === 0 ? 'tool' : 'assistant',
    content: i % 4 === 0 ? 'web_search: weather in Hangzhou' : `answer ${i + 1}`,
  }));
  return {
    timeZoneParams: true,
    sessions: [
      { key: 'agent:main:main', label: 'main', channel: 'webchat', entries: entries(40, 4 * hour, 900), contextTokens: 6200 },
      { key: 'agent:main:telegram:group:1001', label: 'Family group', channel: 'telegram', chatType: 'group', provider: 'anthropic', model: 'claude-sonnet', entries: entries(24, 7 * hour, 1400) },
      { key: 'agent:ops:cron:nightly', agentId: 'ops', channel: 'cron', entries: entries(6, 24 * hour, 400) },
    ].map(readSession),
  };
}

function readState(fixture) {
  requireFixture(fixture);
  if (fixture.sessions !== undefined && !Array.isArray(fixture.sessions)) throw new Error('"sessions" must be a list');
  return {
    timeZoneParams: fixture.timeZoneParams !== false,
    sessions: (fixture.sessions ?? []).map(readSession),
  };
}

// Minutes east of UTC the days are counted in: UTC, the asked offset, or the
// gateway's own zone when the request names none.
function offsetMinutes(params, method) {
  if (params.mode === undefined && params.utcOffset === undefined) return 0 - new Date().getTimezoneOffset();
  if (params.mode === 'utc') return 0;
  if (params.mode !== 'specific') throw invalidRequest(`invalid ${method} params: mode must be "utc" or "specific"`);
  const match = OFFSET.exec(text(params.utcOffset));
  if (!match) throw invalidRequest(`invalid ${method} params: utcOffset must look like "UTC+5:30"`);
  const minutes = Number(match[2]) * 60 + Number(match[3] ?? 0);
  return match[1] === '-' ? -minutes : minutes;
}

function readRange(params, method, state, extraMembers) {
  if (!isPlainObject(params)) throw invalidRequest(`invalid ${method} params: must be an object`);
  const allowed = [...RANGE_MEMBERS, ...extraMembers, ...(state.timeZoneParams ? ZONE_MEMBERS : [])];
  const unexpected = Object.keys(params).find((member) => !allowed.includes(member));
  if (unexpected) throw invalidRequest(`invalid ${method} params: at root: unexpected property '${unexpected}'`);
  for (const member of RANGE_MEMBERS) {
    if (params[member] !== undefined && (typeof params[member] !== 'string' || !DATE.test(params[member]))) {
      throw invalidRequest(`invalid ${method} params: ${member} must match format "date"`);
    }
  }
  const offset = offsetMinutes(params, method);
  const dayOf = (ts) => new Date(ts + offset * 60_000).toISOString().slice(0, 10);
  // Without dates: the last 30 days up to today.
  const now = Date.now();
  return { startDate: params.startDate ?? dayOf(now - 29 * DAY_MS), endDate: params.endDate ?? dayOf(now), dayOf };
}

const emptyTotals = () => ({ input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, totalCost: 0 });

function addEntry(totals, entry) {
  totals.input += entry.input;
  totals.output += entry.output;
  totals.cacheRead += entry.cacheRead;
  totals.cacheWrite += entry.cacheWrite;
  totals.totalTokens += entryTokens(entry);
  totals.totalCost = Number((totals.totalCost + entry.cost).toFixed(6));
  return totals;
}

const entryTokens = (entry) => entry.input + entry.output + entry.cacheRead + entry.cacheWrite;

function inRange(session, range) {
  return session.entries.filter((entry) => {
    const day = range.dayOf(entry.ts);
    return day >= range.startDate && day <= range.endDate;
  });
}

function sessionUsage(session, entries, range, withContext) {
  const daily = new Map();
  const tools = new Map();
  for (const entry of entries) {
    const day = range.dayOf(entry.ts);
    const total = daily.get(day) ?? { date: day, tokens: 0, cost: 0 };
    total.tokens += entryTokens(entry);
    total.cost = Number((total.cost + entry.cost).toFixed(6));
    daily.set(day, total);
    if (entry.tool) tools.set(entry.tool, (tools.get(entry.tool) ?? 0) + 1);
  }
  const totalTokensOfWindow = entries.reduce((sum, entry) => sum + entryTokens(entry), 0);
  return {
    key: session.key,
    label: session.label,
    sessionId: session.sessionId,
    agentId: session.agentId,
    channel: session.channel,
    chatType: session.chatType,
    provider: session.provider,
    model: session.model,
    updatedAt: session.entries.at(-1)?.ts ?? 0,
    usage: {
      ...entries.reduce(addEntry, emptyTotals()),
      messages: entries.length,
      errors: entries.filter((entry) => entry.error).length,
      tools: [...tools].map(([name, count]) => ({ name, count })),
      daily: [...daily.values()].sort((a, b) => a.date.localeCompare(b.date)),
    },
    ...(withContext ? { contextWeight: { tokens: session.contextTokens ?? Math.min(totalTokensOfWindow, 128_000) } } : {}),
  };
}

export function createUsageMethods() {
  let state = defaultState(Date.now());

  const sessionByKey = (params) => {
    const key = requireText(params, 'key');
    const session = state.sessions.find((entry) => entry.key === key);
    if (!session) throw invalidRequest(`unknown session: ${key}`);
    return session;
  };

  return {
    handlers: {
      'sessions.usage': (params) => {
        const range = readRange(params, 'sessions.usage', state, ['limit', 'includeContextWeight']);
        const limit = Number.isInteger(params.limit) && params.limit > 0 ? params.limit : 50;
        const sessions = state.sessions
          .map((session) => ({ session, entries: inRange(session, range) }))
          .filter(({ entries }) => entries.length > 0)
          .sort((a, b) => b.session.entries.at(-1).ts - a.session.entries.at(-1).ts)
          .slice(0, limit)
          .map(({ session, entries }) => sessionUsage(session, entries, range, params.includeContextWeight === true));
        const totals = sessions.reduce((sum, session) => {
          for (const member of Object.keys(sum)) sum[member] = Number((sum[member] + session.usage[member]).toFixed(6));
          return sum;
        }, emptyTotals());
        return { updatedAt: Date.now(), startDate: range.startDate, endDate: range.endDate, sessions, totals };
      },
      'usage.cost': (params) => {
        const range = readRange(params, 'usage.cost', state, []);
        const daily = new Map();
        for (const session of state.sessions) {
          for (const entry of inRange(session, range)) {
            const day = range.dayOf(entry.ts);
            daily.set(day, addEntry(daily.get(day) ?? { date: day, ...emptyTotals() }, entry));
          }
        }
        const days = [...daily.values()].sort((a, b) => a.date.localeCompare(b.date));
        const totals = days.reduce((sum, day) => {
          for (const member of Object.keys(sum)) sum[member] = Number((sum[member] + day[member]).toFixed(6));
          return sum;
        }, emptyTotals());
        return { updatedAt: Date.now(), startDate: range.startDate, endDate: range.endDate, daily: days, totals };
      },
      'sessions.usage.timeseries': (params) => {
        const session = sessionByKey(params);
        let cumulativeTokens = 0;
        let cumulativeCost = 0;
        const points = session.entries.map((entry) => {
          cumulativeTokens += entryTokens(entry);
          cumulativeCost = Number((cumulativeCost + entry.cost).toFixed(6));
          return { ts: entry.ts, input: entry.input, output: entry.output, cacheRead: entry.cacheRead, cacheWrite: entry.cacheWrite, totalTokens: entryTokens(entry), cost: entry.cost, cumulativeTokens, cumulativeCost };
        });
        return { key: session.key, points };
      },
      'sessions.usage.logs': (params) => {
        const session = sessionByKey(params);
        const limit = Number.isInteger(params.limit) && params.limit > 0 ? params.limit : 200;
        const logs = session.entries.slice(-limit).map((entry) => ({
          ts: entry.ts, role: entry.role, content: entry.content, tool: entry.tool || undefined, tokens: entryTokens(entry), cost: entry.cost,
        }));
        return { key: session.key, logs };
      },
    },
    seed(fixture) {
      state = readState(fixture);
    },
  };
}
