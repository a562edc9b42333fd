// What the view does to every output chunk before the emulator sees it: the
// alternate-screen switches go (so everything stays in the normal screen with
// its scroll-back), and each echo the view asked to hide is cut once.

// ESC [ ? 1049 h / l: enter and leave the alternate screen.
const ALTERNATE_SCREEN_SWITCH = /\x1b\[\?1049[hl]/g;

export interface FilteredOutput {
  text: string;
  /** The hidden echoes this chunk did not contain: they stay registered. */
  pendingEchoes: string[];
}

/** Filters one chunk against the echoes registered for hiding. */
export function filterOutput(chunk: string, pendingEchoes: readonly string[]): FilteredOutput {
  let text = chunk.replace(ALTERNATE_SCREEN_SWITCH, '');
  const stillPending: string[] = [];
  for (const echo of pendingEchoes) {
    const at = text.indexOf(echo);
    if (at < 0) stillPending.push(echo);
    else text = text.slice(0, at) + text.slice(at + echo.length);
  }
  return { text, pendingEchoes: stillPending };
}

/** Registered echoes are forgotten together this long after the last registration. */
export const ECHO_SUPPRESSION_MS = 500;

/** The echoes to hide, with the timer that forgets them. */
export class EchoSuppressions {
  private pending: string[] = [];
  private clearTimer: ReturnType<typeof setTimeout> | undefined;

  suppress(...echoes: string[]): void {
    for (const echo of echoes) if (!this.pending.includes(echo)) this.pending.push(echo);
    clearTimeout(this.clearTimer);
    this.clearTimer = setTimeout(() => this.clear(), ECHO_SUPPRESSION_MS);
  }

  filter(chunk: string): string {
    if (this.pending.length === 0) return filterOutput(chunk, []).text;
    const filtered = filterOutput(chunk, this.pending);
    this.pending = filtered.pendingEchoes;
    if (this.pending.length === 0) this.clear();
    return filtered.text;
  }

  clear(): void {
    this.pending = [];
    clearTimeout(this.clearTimer);
    this.clearTimer = undefined;
  }
}
