// The rows of one block of log entries, built as plain elements: a clone of
// one prototype row a line, which costs a fraction of a template instance
// per row, so a 500-line append stays within a frame. Text goes in as text,
// never as markup.
import { formatDateTime, formatTimeOfDay, i18n } from '../../i18n/i18n';
import { matchesLogFilter, type LogBlock, type LogEntry, type LogFilter } from './log-entries';

let prototypeRow: HTMLDivElement | null = null;

function rowPrototype(): HTMLDivElement {
  if (prototypeRow) return prototypeRow;
  prototypeRow = document.createElement('div');
  for (const part of ['time', 'level', 'subsystem', 'message']) {
    const span = document.createElement('span');
    span.className = `log-row__${part}`;
    prototypeRow.append(span);
  }
  return prototypeRow;
}

function rowOf(entry: LogEntry): HTMLDivElement {
  const row = rowPrototype().cloneNode(true) as HTMLDivElement;
  row.className = `log-row log-row--${entry.level ?? 'plain'}`;
  row.dataset.seq = String(entry.seq);
  const [time, level, subsystem, message] = row.children;
  time.textContent = logTimeText(entry);
  if (entry.atMs !== null) (time as HTMLElement).title = formatDateTime(entry.atMs);
  level.textContent = entry.level ?? '';
  subsystem.textContent = entry.subsystem ?? '';
  message.textContent = entry.message;
  return row;
}

/** A line's time as a time of day in the chosen language and the browser's time zone; as written where it is no moment. */
export function logTimeText(entry: Pick<LogEntry, 'time' | 'atMs'>): string {
  return entry.atMs !== null ? formatTimeOfDay(entry.atMs) : entry.time ?? '';
}

interface BuiltBlock {
  element: HTMLDivElement;
  filter: LogFilter;
  /** The language its times were written in. */
  locale: string;
  entries: readonly LogEntry[];
  /** The row of each entry (null where the filter hid it), parallel to `entries`. */
  rows: (HTMLDivElement | null)[];
}

/**
 * The elements of the blocks shown, kept between renders: a block that only
 * grew at its end gets rows for its new entries, one trimmed at its start
 * loses its first rows, and only a change of filter builds it again.
 */
export class LogRowsCache {
  private readonly built = new Map<number, BuiltBlock>();

  blockElement(block: LogBlock, filter: LogFilter): HTMLDivElement {
    const built = this.built.get(block.id);
    const locale = i18n.getLocale();
    const kept = built && built.filter === filter && built.locale === locale ? keptRun(built.entries, block.entries) : null;
    if (built && kept) {
      for (const row of built.rows.slice(0, kept.dropped)) row?.remove();
      const added = block.entries.slice(kept.count).map((entry) => rowIfShown(entry, filter));
      built.element.append(...added.filter((row): row is HTMLDivElement => row !== null));
      built.entries = block.entries;
      built.rows = [...built.rows.slice(kept.dropped), ...added];
      return built.element;
    }
    const rows = block.entries.map((entry) => rowIfShown(entry, filter));
    const element = document.createElement('div');
    element.className = 'log-block';
    element.append(...rows.filter((row): row is HTMLDivElement => row !== null));
    this.built.set(block.id, { element, filter, locale, entries: block.entries, rows });
    return element;
  }

  /** Forgets the blocks that are no longer shown. */
  retainOnly(blocks: readonly LogBlock[]): void {
    const shown = new Set(blocks.map((block) => block.id));
    for (const id of this.built.keys()) if (!shown.has(id)) this.built.delete(id);
  }
}

// How the block's entries follow on from those it was built with: the first
// `dropped` old ones gone, the next `count` kept, any after them new. Null
// when the block changed otherwise.
function keptRun(before: readonly LogEntry[], after: readonly LogEntry[]): { dropped: number; count: number } | null {
  const dropped = after.length > 0 ? before.indexOf(after[0]) : -1;
  if (dropped < 0) return null;
  const count = before.length - dropped;
  return count <= after.length && after[count - 1] === before[before.length - 1] ? { dropped, count } : null;
}

function rowIfShown(entry: LogEntry, filter: LogFilter): HTMLDivElement | null {
  return matchesLogFilter(entry, filter) ? rowOf(entry) : null;
}
