// The session list as the view shows it: the rows read from a
// "sessions.list" answer, the list's request filters, and the search, sort
// and page applied in the page (sort and page are the shared table's).
// Plain functions, measured by bench/control_ui_sessions.
import { isPlainObject } from '../../settings/browser-storage';
import { pageOfRows, sortRows, tableState, type CellValue, type SortColumn, type TablePage, type TableState } from '../../ui/data-table';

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

export const SESSIONS_PAGE_SIZE = 25;
/** The shared table's sort and page: "updated" descending first, 25 rows a page. */
export const DEFAULT_SESSION_TABLE: TableState = tableState(SESSIONS_PAGE_SIZE, { key: 'updated', direction: 'desc' });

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

// Texts order by their lower-cased code units: the locale's natural order
// costs several times as much, and a list of thousands must sort at once.
const byCodeUnits = (a: CellValue, b: CellValue) => (String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0);
const lower = (value: string | null) => value?.toLowerCase() ?? null;

/** The columns the list sorts on; the view adds each one's label and how it shows. */
export const SESSION_SORT_COLUMNS = {
  key: { key: 'key', value: (row) => lower(row.key), compare: byCodeUnits },
  label: { key: 'label', value: (row) => lower(row.label ?? row.displayName), compare: byCodeUnits },
  kind: { key: 'kind', value: (row) => row.kind, compare: byCodeUnits },
  updated: { key: 'updated', value: (row) => row.updatedAt },
  tokens: { key: 'tokens', value: (row) => row.totalTokens },
} satisfies Record<string, SortColumn<SessionRow>>;

const SORT_COLUMNS: SortColumn<SessionRow>[] = Object.values(SESSION_SORT_COLUMNS);

/** The rows the table shows, before sorting: scheduled-job sessions hidden, then the search. */
export function searchedSessions(all: readonly SessionRow[], search: string): SessionRow[] {
  const needle = search.trim().toLowerCase();
  return all.filter((row) => !isScheduledJobSession(row.key) && matchesSearch(row, needle));
}

export interface SessionTablePage extends TablePage<SessionRow> {
  /** Rows after the search, over all pages. */
  total: number;
}

/** What the table shows: searched, sorted as the table state says, one page. */
export function sessionTablePage(all: readonly SessionRow[], search: string, table: TableState): SessionTablePage {
  const rows = searchedSessions(all, search);
  return { ...pageOfRows(sortRows(rows, SORT_COLUMNS, table.sort), table.page, table.pageSize), total: rows.length };
}
