// The session list as the view shows it: the rows read from a
// "sessions.list" answer, the list's request filters, and the search, sort
// and page applied in the page. Plain functions, measured by
// bench/control_ui_sessions.
import { isPlainObject } from '../../settings/browser-storage';

export interface SessionRow {
  key: string;
  kind: string;
  label: string | null;
  displayName: string | null;
  updatedAt: number | null;
  model: string | null;
  thinkingLevel: string | null;
  verboseLevel: string | null;
  fastMode: boolean | null;
  totalTokens: number | null;
  compactionCheckpointCount: number;
}

/** The filters sent with "sessions.list", as the controls hold them. */
export interface SessionFilters {
  activeMinutes: string;
  limit: string;
  includeGlobal: boolean;
  includeUnknown: boolean;
}

export const DEFAULT_SESSION_FILTERS: SessionFilters = { activeMinutes: '', limit: '120', includeGlobal: true, includeUnknown: false };

export type SessionSortKey = 'key' | 'label' | 'kind' | 'updated' | 'tokens';
export type SortDirection = 'asc' | 'desc';

export interface SessionTableState {
  search: string;
  sortKey: SessionSortKey;
  sortDir: SortDirection;
  /** Zero-based. */
  page: number;
}

export const DEFAULT_SESSION_TABLE: SessionTableState = { search: '', sortKey: 'updated', sortDir: 'desc', page: 0 };
export const SESSIONS_PAGE_SIZE = 25;

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function parseSessionRows(result: unknown): SessionRow[] {
  const sessions = isPlainObject(result) && Array.isArray(result.sessions) ? result.sessions : [];
  return sessions.filter((s): s is Record<string, unknown> => isPlainObject(s) && typeof s.key === 'string').map((s) => ({
    key: s.key as string,
    kind: text(s.kind) ?? 'unknown',
    label: text(s.label),
    displayName: text(s.displayName),
    updatedAt: num(s.updatedAt),
    model: text(s.model),
    thinkingLevel: text(s.thinkingLevel),
    verboseLevel: text(s.verboseLevel),
    fastMode: typeof s.fastMode === 'boolean' ? s.fastMode : null,
    totalTokens: num(s.totalTokens),
    compactionCheckpointCount: num(s.compactionCheckpointCount) ?? 0,
  }));
}

// A whole number above 0 from a control's text; anything else sends nothing.
function positiveCount(value: string): number | undefined {
  const trimmed = value.trim();
  if (!/^\d+$/.test(trimmed)) return undefined;
  const count = Number(trimmed);
  return count > 0 ? count : undefined;
}

export function sessionsListParams(filters: SessionFilters) {
  const activeMinutes = positiveCount(filters.activeMinutes);
  const limit = positiveCount(filters.limit);
  return {
    includeGlobal: filters.includeGlobal,
    includeUnknown: filters.includeUnknown,
    ...(activeMinutes !== undefined ? { activeMinutes } : {}),
    ...(limit !== undefined ? { limit } : {}),
  };
}

/** Sessions that scheduled jobs run in ("agent:main:cron:<job>"); the cron view owns them. */
export const isScheduledJobSession = (key: string): boolean => key.split(':').includes('cron');

function matchesSearch(row: SessionRow, needle: string): boolean {
  if (needle === '') return true;
  return [row.key, row.label, row.displayName, row.kind, row.model].some((v) => v !== null && v.toLowerCase().includes(needle));
}

const SORT_VALUES: Record<SessionSortKey, (row: SessionRow) => string | number | null> = {
  key: (row) => row.key.toLowerCase(),
  label: (row) => (row.label ?? row.displayName)?.toLowerCase() ?? null,
  kind: (row) => row.kind,
  updated: (row) => row.updatedAt,
  tokens: (row) => row.totalTokens,
};

type Keyed = { row: SessionRow; value: string | number | null };

// Rows without a value go last in either direction; ties keep the key order.
// Each row's sort value is taken once, not at every comparison.
function sortRows(rows: SessionRow[], key: SessionSortKey, dir: SortDirection): SessionRow[] {
  const value = SORT_VALUES[key];
  const sign = dir === 'asc' ? 1 : -1;
  const keyed: Keyed[] = rows.map((row) => ({ row, value: value(row) }));
  keyed.sort((a, b) => {
    const x = a.value;
    const y = b.value;
    if (x !== y) {
      if (x === null) return 1;
      if (y === null) return -1;
      return (x < y ? -1 : 1) * sign;
    }
    return a.row.key < b.row.key ? -1 : a.row.key > b.row.key ? 1 : 0;
  });
  return keyed.map((k) => k.row);
}

export interface SessionTablePage {
  rows: SessionRow[];
  /** Rows after the search, over all pages. */
  total: number;
  /** The page shown, clamped to the pages there are. */
  page: number;
  pageCount: number;
}

export function sessionTablePage(all: readonly SessionRow[], state: SessionTableState, pageSize = SESSIONS_PAGE_SIZE): SessionTablePage {
  const needle = state.search.trim().toLowerCase();
  const matching = sortRows(all.filter((row) => !isScheduledJobSession(row.key) && matchesSearch(row, needle)), state.sortKey, state.sortDir);
  const pageCount = Math.max(1, Math.ceil(matching.length / pageSize));
  const page = Math.min(Math.max(0, state.page), pageCount - 1);
  return { rows: matching.slice(page * pageSize, (page + 1) * pageSize), total: matching.length, page, pageCount };
}

/** A click on a column: the same column flips its direction; another starts descending for times and counts. */
export function nextSort(state: SessionTableState, key: SessionSortKey): SessionTableState {
  if (state.sortKey === key) return { ...state, sortDir: state.sortDir === 'asc' ? 'desc' : 'asc', page: 0 };
  return { ...state, sortKey: key, sortDir: key === 'updated' || key === 'tokens' ? 'desc' : 'asc', page: 0 };
}
