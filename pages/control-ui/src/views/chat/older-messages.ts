// A long history opens at its newest screenful; the older messages are
// rendered afterwards in idle time, a slice of about 10 ms at a time, so that
// neither the first paint nor a streamed answer waits for them.

/** About the messages that fill the thread's viewport (measured: 12 to 15). */
export const FIRST_SCREEN_MESSAGES = 15;
export const IDLE_SLICE_MS = 10;
// A slice never takes more than this, whatever the estimate says.
const MAX_SLICE_MESSAGES = 20;
// Without an idle period for this long, a slice runs anyway.
const IDLE_TIMEOUT_MS = 500;

// Engines without idle callbacks get a slice after each task.
function whenIdle(run: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(run, 0);
  return () => clearTimeout(handle);
}

/** What the slices change: the oldest message the thread renders, and the page that renders it. */
export interface RenderWindow {
  renderFrom: number;
  readonly host: { requestUpdate(): void };
}

export class OlderMessages {
  private cancel: (() => void) | null = null;
  // Milliseconds a message costs to render, from the slices so far.
  private msPerMessage = 2;

  constructor(private readonly chat: RenderWindow) {}

  /** Renders the messages older than the thread shows in idle time, until none is left. */
  schedule(): void {
    if (this.cancel !== null || this.chat.renderFrom === 0) return;
    this.cancel = whenIdle(() => this.slice());
  }

  stop(): void {
    this.cancel?.();
    this.cancel = null;
  }

  // A slice is sized by the cost of the ones before it, not by the idle
  // period left: that is short while frames follow each other (a streamed
  // answer), and the history would trickle in.
  private slice(): void {
    this.cancel = null;
    const chat = this.chat;
    if (chat.renderFrom === 0) return;
    const count = Math.max(1, Math.min(chat.renderFrom, MAX_SLICE_MESSAGES, Math.floor(IDLE_SLICE_MS / this.msPerMessage)));
    const startedAt = performance.now();
    chat.renderFrom -= count;
    chat.host.requestUpdate();
    // The page renders in a microtask of this task; once it has, the slice's
    // cost sets the size of the next one.
    queueMicrotask(() => queueMicrotask(() => {
      const spent = (performance.now() - startedAt) / count;
      this.msPerMessage = Math.max(0.25, (this.msPerMessage + spent) / 2);
      this.schedule();
    }));
  }
}
