// The usage view's query language: whitespace-separated terms, all of which
// a session must match. A term is `key:value` (a value with spaces in double
// quotes) or bare text searched in the session's names. Wildcards * and ?
// work for key, session and id; counts take the suffixes k and m.
//
//   agent:main channel:telegram mintokens:10k key:agent:*:cron:* has:errors
import { ownText, type OwnText } from '../../i18n/i18n';
import type { UsageSession } from './usage-data';

export const QUERY_KEYS = [
  'agent', 'channel', 'chat', 'provider', 'model', 'tool', 'label', 'key', 'session', 'id', 'has',
  'mintokens', 'maxtokens', 'mincost', 'maxcost', 'minmessages', 'maxmessages',
] as const;
export type QueryKey = (typeof QUERY_KEYS)[number];

export const HAS_VALUES = ['tools', 'errors', 'label', 'context', 'cost'] as const;
type HasValue = (typeof HAS_VALUES)[number];

const NUMBER_KEYS = new Set<QueryKey>(['mintokens', 'maxtokens', 'mincost', 'maxcost', 'minmessages', 'maxmessages']);

export type QueryTerm =
  | { kind: 'text'; value: string }
  | { kind: 'has'; value: HasValue }
  | { kind: 'number'; key: QueryKey; value: number }
  | { kind: 'field'; key: QueryKey; value: string };

export type QueryResult = { ok: true; terms: QueryTerm[] } | { ok: false; error: OwnText };

/** Splits on whitespace outside double quotes; null when a quote is left open. */
function splitWords(query: string): string[] | null {
  const words: string[] = [];
  let word = '';
  let quoted = false;
  let started = false;
  for (const char of query) {
    if (char === '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && /\s/.test(char)) {
      if (started) words.push(word);
      word = '';
      started = false;
    } else {
      word += char;
      started = true;
    }
  }
  if (quoted) return null;
  if (started) words.push(word);
  return words;
}

const SUFFIXES: Record<string, number> = { '': 1, k: 1_000, m: 1_000_000 };

/** "1500", "2.5k", "3m", "$0.40"; null for anything else. */
export function parseQueryNumber(text: string): number | null {
  const match = /^\$?(\d+(?:\.\d+)?|\.\d+)([km]?)$/i.exec(text.trim());
  return match ? Number(match[1]) * SUFFIXES[match[2].toLowerCase()] : null;
}

const isQueryKey = (key: string): key is QueryKey => (QUERY_KEYS as readonly string[]).includes(key);
const isHasValue = (value: string): value is HasValue => (HAS_VALUES as readonly string[]).includes(value);

function parseTerm(word: string): QueryTerm | OwnText {
  const colon = word.indexOf(':');
  if (colon <= 0) return { kind: 'text', value: word };
  const key = word.slice(0, colon).toLowerCase();
  const value = word.slice(colon + 1);
  if (!isQueryKey(key)) return ownText('usage.query.unknownKey', { key, keys: QUERY_KEYS.join(', ') });
  if (value.trim() === '') return ownText('usage.query.needsValue', { key });
  if (key === 'has') {
    const wanted = value.toLowerCase();
    return isHasValue(wanted) ? { kind: 'has', value: wanted } : ownText('usage.query.hasValue', { values: HAS_VALUES.join(', '), value });
  }
  if (NUMBER_KEYS.has(key)) {
    const number = parseQueryNumber(value);
    return number === null ? ownText('usage.query.needsNumber', { key, value }) : { kind: 'number', key, value: number };
  }
  return { kind: 'field', key, value };
}

export function parseUsageQuery(query: string): QueryResult {
  const words = splitWords(query);
  if (words === null) return { ok: false, error: ownText('usage.query.openQuote') };
  const terms: QueryTerm[] = [];
  for (const word of words) {
    const term = parseTerm(word);
    if (!('kind' in term)) return { ok: false, error: term };
    terms.push(term);
  }
  return { ok: true, terms };
}

const contains = (haystack: string, needle: string) => haystack.toLowerCase().includes(needle.toLowerCase());

/** With * or ?, the whole text must fit the pattern; without, a part of it must hold the value. */
export function matchesPattern(textValue: string, pattern: string): boolean {
  if (!/[*?]/.test(pattern)) return contains(textValue, pattern);
  const source = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp(`^${source}$`, 'is').test(textValue);
}

function fieldMatches(session: UsageSession, key: QueryKey, value: string): boolean {
  switch (key) {
    case 'agent': return contains(session.agentId, value);
    case 'channel': return contains(session.channel, value);
    case 'chat': return contains(session.chatType, value);
    case 'provider': return contains(session.provider, value);
    case 'model': return contains(session.model, value);
    case 'tool': return session.tools.some((tool) => contains(tool, value));
    case 'label': return contains(session.label, value);
    case 'key': return matchesPattern(session.key, value);
    case 'id': return matchesPattern(session.sessionId, value);
    case 'session': return [session.key, session.sessionId, session.label].some((name) => matchesPattern(name, value));
    default: return false;
  }
}

function hasMatches(session: UsageSession, value: HasValue): boolean {
  switch (value) {
    case 'tools': return session.tools.length > 0;
    case 'errors': return session.errors > 0;
    case 'label': return session.label !== '';
    case 'context': return session.contextTokens !== null;
    case 'cost': return session.totalCost > 0;
  }
}

function numberMatches(session: UsageSession, key: QueryKey, value: number): boolean {
  switch (key) {
    case 'mintokens': return session.totalTokens >= value;
    case 'maxtokens': return session.totalTokens <= value;
    case 'mincost': return session.totalCost >= value;
    case 'maxcost': return session.totalCost <= value;
    case 'minmessages': return session.messages >= value;
    case 'maxmessages': return session.messages <= value;
    default: return false;
  }
}

function termMatches(session: UsageSession, term: QueryTerm): boolean {
  switch (term.kind) {
    case 'text':
      return [session.key, session.label, session.sessionId, session.agentId, session.channel, session.provider, session.model]
        .some((name) => contains(name, term.value));
    case 'has': return hasMatches(session, term.value);
    case 'number': return numberMatches(session, term.key, term.value);
    case 'field': return fieldMatches(session, term.key, term.value);
  }
}

export function matchesQuery(session: UsageSession, terms: readonly QueryTerm[]): boolean {
  return terms.every((term) => termMatches(session, term));
}
