// The tool calls of the running answer, from the gateway's "agent" events.
// Bounded three ways so a chatty tool cannot stall the page: at most 50
// entries, the shown list refreshed at most every 80 ms, and each output cut
// at 120,000 characters.
import { interpolate } from '../../i18n/translate';

export const TOOL_STREAM_LIMIT = 50;
export const TOOL_STREAM_REFRESH_MS = 80;
export const TOOL_OUTPUT_LIMIT = 120_000;

export interface ToolStreamEntry {
  id: string;
  name: string;
  args: unknown;
  output: string | null;
  phase: string;
  runId: string | null;
  updatedAt: number;
}

/** Closes a cut output, the same in every language. */
export const TRUNCATION_NOTE = '… truncated ({total} chars, showing first {shown}).';

export function truncateToolOutput(text: string): string {
  if (text.length <= TOOL_OUTPUT_LIMIT) return text;
  return `${text.slice(0, TOOL_OUTPUT_LIMIT)}\n\n${interpolate(TRUNCATION_NOTE, { total: text.length, shown: TOOL_OUTPUT_LIMIT })}`;
}

function outputText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && Array.isArray((value as { content?: unknown }).content)) {
    const texts = ((value as { content: unknown[] }).content)
      .map((part) => (typeof part === 'object' && part !== null && typeof (part as { text?: unknown }).text === 'string' ? (part as { text: string }).text : null))
      .filter((text): text is string => text !== null);
    if (texts.length > 0) return texts.join('\n');
  }
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

export class ToolStream {
  /** What the view shows, oldest first; replaced (never mutated) on each refresh. */
  shown: readonly ToolStreamEntry[] = [];
  private readonly entries = new Map<string, ToolStreamEntry>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRefreshAt = -Infinity;

  constructor(private readonly onRefresh: () => void) {}

  /** Takes one agent event's tool data; false when it is not a tool call. */
  take(data: Record<string, unknown>, runId: string | null, now = Date.now()): boolean {
    const id = typeof data.toolCallId === 'string' ? data.toolCallId : null;
    if (!id) return false;
    const previous = this.entries.get(id);
    const output = outputText(data.result ?? data.partialResult);
    const entry: ToolStreamEntry = {
      id,
      name: typeof data.name === 'string' ? data.name : previous?.name ?? 'tool',
      args: data.args ?? previous?.args ?? null,
      output: output === null ? previous?.output ?? null : truncateToolOutput(output),
      phase: typeof data.phase === 'string' ? data.phase : previous?.phase ?? 'update',
      runId: runId ?? previous?.runId ?? null,
      updatedAt: now,
    };
    // Re-inserting keeps the map in arrival order of first sight.
    this.entries.set(id, entry);
    while (this.entries.size > TOOL_STREAM_LIMIT) this.entries.delete(this.entries.keys().next().value as string);
    this.scheduleRefresh(now);
    return true;
  }

  /** Every entry now, oldest first (the shown list may lag by a refresh). */
  all(): ToolStreamEntry[] {
    return [...this.entries.values()];
  }

  reset(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.entries.clear();
    this.shown = [];
    this.lastRefreshAt = -Infinity;
  }

  private scheduleRefresh(now: number): void {
    if (this.timer !== null) return;
    const wait = Math.max(0, this.lastRefreshAt + TOOL_STREAM_REFRESH_MS - now);
    if (wait === 0) {
      this.refresh(now);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.refresh(Date.now());
    }, wait);
  }

  private refresh(now: number): void {
    this.lastRefreshAt = now;
    this.shown = [...this.entries.values()];
    this.onRefresh();
  }
}
