// The logs view's entries: one parsed line of the gateway's JSON file log
// each, held in blocks so that an append renders only the rows it adds.
import { parseJsonObject } from '../../settings/browser-storage';

export const LOG_LEVELS = ['trace', 'debug', 'info', 'warn', 'error', 'fatal'] as const;
export type LogLevel = (typeof LOG_LEVELS)[number];

/** The view keeps the newest this many entries. */
export const LOG_BUFFER_LIMIT = 2000;
// Small enough that trimming the oldest entries re-renders few rows.
const BLOCK_SIZE = 50;

export interface LogEntry {
  /** Position in this view's stream: increases by one per line, never reused. */
  seq: number;
  raw: string;
  /** The time as the line wrote it. */
  time: string | null;
  /** That time as a moment, when it reads as one; shown in the chosen language and the browser's time zone. */
  atMs: number | null;
  level: LogLevel | null;
  subsystem: string | null;
  message: string;
}

export interface LogBlock {
  /** floor(seq / BLOCK_SIZE) of its entries: stable while the block lives. */
  id: number;
  /** Replaced, never changed in place, so a block that did not change keeps its identity. */
  entries: readonly LogEntry[];
}

function textOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// A date with a time ("2026-12-15T02:22:02.232Z", also with an offset);
// anything else stays text.
function momentOf(text: string | null): number | null {
  if (text === null || !/^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/.test(text)) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

function levelOf(value: unknown): LogLevel | null {
  const name = typeof value === 'string' ? value.toLowerCase() : '';
  return (LOG_LEVELS as readonly string[]).includes(name) ? (name as LogLevel) : null;
}

/** One line of the file log; a line that is not a JSON object is kept as its text. */
export function parseLogLine(raw: string, seq: number): LogEntry {
  const record = parseJsonObject(raw);
  if (!record) return { seq, raw, time: null, atMs: null, level: null, subsystem: null, message: raw };
  const meta = (typeof record._meta === 'object' && record._meta !== null ? record._meta : {}) as Record<string, unknown>;
  const message = textOf(record.message) ?? textOf(record.msg) ?? textOf(record['1']) ?? textOf(record['0']) ?? raw;
  const time = textOf(record.time) ?? textOf(meta.date);
  return {
    seq,
    raw,
    time,
    atMs: momentOf(time),
    level: levelOf(record.level ?? meta.logLevelName),
    subsystem: textOf(record.subsystem) ?? textOf(meta.name) ?? (textOf(record['1']) ? textOf(record['0']) : null),
    message,
  };
}

/** The newest LOG_BUFFER_LIMIT entries, oldest first, in blocks. */
export class LogBuffer {
  private blockList: LogBlock[] = [];
  private size = 0;
  private nextSeq = 0;

  constructor(private readonly limit = LOG_BUFFER_LIMIT) {}

  get blocks(): readonly LogBlock[] {
    return this.blockList;
  }

  get length(): number {
    return this.size;
  }

  entries(): LogEntry[] {
    return this.blockList.flatMap((block) => block.entries);
  }

  clear(): void {
    this.blockList = [];
    this.size = 0;
  }

  /** Appends the lines, then drops the oldest entries beyond the limit. */
  append(lines: readonly string[]): void {
    // Only the newest `limit` lines can survive; skip parsing the rest.
    const kept = lines.length > this.limit ? lines.slice(lines.length - this.limit) : lines;
    this.nextSeq += lines.length - kept.length;
    for (const raw of kept) this.push(parseLogLine(raw, this.nextSeq++));
    this.trim();
  }

  private push(entry: LogEntry): void {
    const id = Math.floor(entry.seq / BLOCK_SIZE);
    const last = this.blockList[this.blockList.length - 1];
    if (last?.id === id) this.blockList[this.blockList.length - 1] = { id, entries: [...last.entries, entry] };
    else this.blockList.push({ id, entries: [entry] });
    this.size += 1;
  }

  private trim(): void {
    let excess = this.size - this.limit;
    let drop = 0;
    while (excess > 0 && this.blockList[drop] && this.blockList[drop].entries.length <= excess) {
      excess -= this.blockList[drop].entries.length;
      drop += 1;
    }
    if (drop > 0) this.blockList = this.blockList.slice(drop);
    const first = this.blockList[0];
    if (excess > 0 && first) this.blockList[0] = { id: first.id, entries: first.entries.slice(excess) };
    this.size = Math.min(this.size, this.limit);
  }
}

export interface LogFilter {
  text: string;
  levels: Record<LogLevel, boolean>;
}

export const ALL_LEVELS_ON: Record<LogLevel, boolean> = { trace: true, debug: true, info: true, warn: true, error: true, fatal: true };

/** Whether the entry passes the text filter (any case, over the whole line) and its level's switch. */
export function matchesLogFilter(entry: LogEntry, filter: LogFilter): boolean {
  if (entry.level !== null && !filter.levels[entry.level]) return false;
  const needle = filter.text.trim().toLowerCase();
  return needle === '' || entry.raw.toLowerCase().includes(needle) || entry.message.toLowerCase().includes(needle);
}
