// The shown session rows as CSV or JSON, exactly as many and in the order
// the table shows them.
import type { TokenCounts, UsageSession } from './usage-data';

export type ExportFormat = 'csv' | 'json';

export interface ExportFile {
  fileName: string;
  mimeType: string;
  text: string;
}

/** One exported row: the table's columns under stable names. */
export interface ExportRow extends TokenCounts {
  key: string;
  label: string;
  sessionId: string;
  agentId: string;
  channel: string;
  provider: string;
  model: string;
  messages: number;
}

const COLUMNS: (keyof ExportRow)[] = [
  'key', 'label', 'sessionId', 'agentId', 'channel', 'provider', 'model',
  'messages', 'input', 'output', 'cacheRead', 'cacheWrite', 'totalTokens', 'totalCost',
];

export function exportRow(session: UsageSession): ExportRow {
  return Object.fromEntries(COLUMNS.map((column) => [column, session[column]])) as unknown as ExportRow;
}

/**
 * A CSV cell: quoted when it holds a comma, quote or line break. Text that a
 * spreadsheet would run as a formula (labels come from chat users) gets a
 * leading apostrophe.
 */
export function csvCell(value: string | number): string {
  if (typeof value === 'number') return String(value);
  const safe = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

export function usageCsv(sessions: readonly UsageSession[]): string {
  const lines = [COLUMNS.join(','), ...sessions.map((session) => {
    const row = exportRow(session);
    return COLUMNS.map((column) => csvCell(row[column])).join(',');
  })];
  return `${lines.join('\r\n')}\r\n`;
}

export function usageJson(sessions: readonly UsageSession[]): string {
  return `${JSON.stringify(sessions.map(exportRow), null, 2)}\n`;
}

export function usageExportFile(sessions: readonly UsageSession[], format: ExportFormat, startDate: string, endDate: string): ExportFile {
  const base = `usage-${startDate}-to-${endDate}`;
  return format === 'csv'
    ? { fileName: `${base}.csv`, mimeType: 'text/csv;charset=utf-8', text: usageCsv(sessions) }
    : { fileName: `${base}.json`, mimeType: 'application/json', text: usageJson(sessions) };
}
