import { describe, expect, it } from 'vitest';
import type { TableState } from '../../ui/data-table';
import {
  DEFAULT_SESSION_FILTERS,
  DEFAULT_SESSION_TABLE,
  parseSessionRows,
  sessionTablePage,
  sessionsListParams,
  type SessionRow,
} from './session-rows';

const rows = (entries: Record<string, unknown>[]): SessionRow[] => parseSessionRows({ sessions: entries });

describe('sessions.list parameters', () => {
  it.each([
    ['the defaults: limit 120, global in, unknown out, no active minutes', {}, { includeGlobal: true, includeUnknown: false, limit: 120 }],
    ['active minutes above 0 are sent', { activeMinutes: '15' }, { includeGlobal: true, includeUnknown: false, activeMinutes: 15, limit: 120 }],
    ['0 sends neither', { activeMinutes: '0', limit: '0' }, { includeGlobal: true, includeUnknown: false }],
    ['an empty limit sends none', { limit: ' ' }, { includeGlobal: true, includeUnknown: false }],
    ['text that is no whole number sends none', { activeMinutes: '1.5', limit: '-3' }, { includeGlobal: true, includeUnknown: false }],
    ['the switches as set', { includeGlobal: false, includeUnknown: true, limit: ' 7 ' }, { includeGlobal: false, includeUnknown: true, limit: 7 }],
  ])('%s', (_name, change, expected) => {
    expect(sessionsListParams({ ...DEFAULT_SESSION_FILTERS, ...change })).toEqual(expected);
  });
});

describe('the session table', () => {
  const sample = rows([
    { key: 'agent:main:main', label: 'Main', updatedAt: 300, totalTokens: 10, kind: 'direct' },
    { key: 'agent:main:telegram:42', label: 'Bob', updatedAt: 100, totalTokens: 50, kind: 'group', model: 'gpt-x' },
    { key: 'agent:main:cron:job-1', label: 'Nightly', updatedAt: 999 },
    { key: 'global', updatedAt: null, kind: 'global' },
    { key: 'agent:main:slack:7', updatedAt: 200 },
  ]);
  const keysOf = ({ search = '', ...table }: Partial<TableState> & { search?: string }) =>
    sessionTablePage(sample, search, { ...DEFAULT_SESSION_TABLE, ...table }).rows.map((r) => r.key);
  const by = (key: string, direction: 'asc' | 'desc') => ({ sort: { key, direction } });

  it.each([
    ['newest first by default, scheduled-job sessions hidden, no time last', {}, ['agent:main:main', 'agent:main:slack:7', 'agent:main:telegram:42', 'global']],
    ['oldest first, no time still last', by('updated', 'asc'), ['agent:main:telegram:42', 'agent:main:slack:7', 'agent:main:main', 'global']],
    ['by tokens, missing last in the answer\'s order', by('tokens', 'desc'), ['agent:main:telegram:42', 'agent:main:main', 'global', 'agent:main:slack:7']],
    ['by label ascending', by('label', 'asc'), ['agent:main:telegram:42', 'agent:main:main', 'global', 'agent:main:slack:7']],
    ['by key descending', by('key', 'desc'), ['global', 'agent:main:telegram:42', 'agent:main:slack:7', 'agent:main:main']],
    ['search over label, any case', { search: 'BOB' }, ['agent:main:telegram:42']],
    ['search over model', { search: 'gpt' }, ['agent:main:telegram:42']],
    ['search over key', { search: 'slack' }, ['agent:main:slack:7']],
    ['search never finds a scheduled-job session', { search: 'nightly' }, []],
  ])('%s', (_name, state, expected) => {
    expect(keysOf(state)).toEqual(expected);
  });

  it.each([
    ['25 rows a page: the first', 60, 0, { first: 's000', count: 25, page: 0, pageCount: 3 }],
    ['the last page holds the rest', 60, 2, { first: 's050', count: 10, page: 2, pageCount: 3 }],
    ['a page past the end shows the last one', 60, 9, { first: 's050', count: 10, page: 2, pageCount: 3 }],
    ['an empty list has one empty page', 0, 0, { first: undefined, count: 0, page: 0, pageCount: 1 }],
  ])('%s', (_name, count, page, expected) => {
    const many = rows(Array.from({ length: count }, (_, i) => ({ key: `s${String(i).padStart(3, '0')}`, updatedAt: 1000 - i })));
    const result = sessionTablePage(many, '', { ...DEFAULT_SESSION_TABLE, page });
    expect({ first: result.rows[0]?.key, count: result.rows.length, page: result.page, pageCount: result.pageCount }).toEqual(expected);
    expect(result.total).toBe(count);
  });

  it('keeps only rows with a key from the answer', () => {
    expect(parseSessionRows({ sessions: [{ key: 'a' }, { label: 'no key' }, 'x'] }).map((r) => r.key)).toEqual(['a']);
    expect(parseSessionRows(null)).toEqual([]);
  });
});
