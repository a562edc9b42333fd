// The logs view's state and loads: the tail of the gateway's file log from
// the last cursor, the newest 2,000 entries, the filters and auto-follow.
import { logsTail, type LogsTailResult } from '../../gateway/methods';
import { ViewController } from '../view-controller';
import { ALL_LEVELS_ON, LogBuffer, matchesLogFilter, type LogEntry, type LogFilter, type LogLevel } from './log-entries';

export const LOGS_TAIL_LIMIT = 500;
export const LOGS_TAIL_MAX_BYTES = 250_000;

export class LogsController extends ViewController {
  protected override readonly subject = 'logs';
  readonly buffer = new LogBuffer();
  file: string | null = null;
  /** Where the next quiet load continues; null: the next load starts from the end. */
  cursor: number | null = null;
  truncated = false;
  filter: LogFilter = { text: '', levels: { ...ALL_LEVELS_ON } };
  /** Keeps the newest line in sight; off once the user scrolls up. */
  autoFollow = true;
  // A reset makes every answer to an earlier request stale.
  private generation = 0;
  // The generation of the reset in flight: until it ends no poll goes out,
  // as none could know the cursor it will bring.
  private resetInFlight: number | null = null;

  /**
   * Tails the log. A reset (the tab opened) starts from the end, even while
   * a poll is in flight, whose answer is then dropped; the next poll goes
   * out once the reset has ended, from its cursor. A load without a cursor,
   * or one the gateway flags as a reset, replaces the entries.
   */
  load({ quiet = false, reset = false }: { quiet?: boolean; reset?: boolean } = {}): Promise<boolean> {
    if (reset) {
      this.generation += 1;
      this.autoFollow = true;
      this.resetInFlight = this.generation;
    } else if (this.resetInFlight !== null) {
      return Promise.resolve(false);
    }
    const generation = this.generation;
    const cursor = reset ? null : this.cursor;
    const loading = this.run(async (client) => {
      const result = await logsTail(client, {
        ...(cursor !== null ? { cursor } : {}),
        limit: LOGS_TAIL_LIMIT,
        maxBytes: LOGS_TAIL_MAX_BYTES,
      });
      return () => {
        if (generation === this.generation) this.take(result, cursor === null);
      };
    }, { quiet, evenWhileLoading: reset });
    if (!reset) return loading;
    return loading.finally(() => {
      if (this.resetInFlight === generation) this.resetInFlight = null;
    });
  }

  private take(result: LogsTailResult, fromEnd: boolean): void {
    const lines = (Array.isArray(result.lines) ? result.lines : []).filter((line): line is string => typeof line === 'string');
    const restarts = fromEnd || result.reset === true;
    if (restarts) this.buffer.clear();
    this.buffer.append(lines);
    if (typeof result.cursor === 'number') this.cursor = result.cursor;
    if (typeof result.file === 'string') this.file = result.file;
    // The notice stays while the entries shown start past the file's
    // beginning: only an answer that starts them again can end it.
    if (restarts) this.truncated = result.truncated === true;
    else if (result.truncated === true) this.truncated = true;
  }

  protected override clearData(): void {
    this.buffer.clear();
    this.file = null;
    this.cursor = null;
    this.truncated = false;
  }

  setFilterText(text: string): void {
    this.filter = { ...this.filter, text };
    this.host.requestUpdate();
  }

  toggleLevel(level: LogLevel): void {
    this.filter = { ...this.filter, levels: { ...this.filter.levels, [level]: !this.filter.levels[level] } };
    this.host.requestUpdate();
  }

  setAutoFollow(on: boolean): void {
    if (on === this.autoFollow) return;
    this.autoFollow = on;
    this.host.requestUpdate();
  }

  isFiltered(): boolean {
    return this.filter.text.trim() !== '' || Object.values(this.filter.levels).some((on) => !on);
  }

  /** The entries the filters let through, oldest first. */
  shownEntries(): LogEntry[] {
    return this.buffer.entries().filter((entry) => matchesLogFilter(entry, this.filter));
  }

  /** The shown lines as they stand in the file, for a download. */
  exportFile(nowMs: number): { name: string; text: string } {
    const base = (this.file?.split('/').pop() ?? 'brimvale').replace(/\.log$/, '');
    const stamp = new Date(nowMs).toISOString().replace(/[:.]/g, '-');
    const kind = this.isFiltered() ? 'filtered' : 'visible';
    return { name: `${base}-${kind}-${stamp}.log`, text: this.shownEntries().map((entry) => `${entry.raw}\n`).join('') };
  }
}
