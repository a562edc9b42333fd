// One debounce timer per key: a new schedule replaces the pending one, so
// only the last value of a burst is acted on.

export class DebounceTimers<Key extends string> {
  private readonly pending = new Map<Key, ReturnType<typeof setTimeout>>();

  schedule(key: Key, delayMs: number, action: () => void): void {
    this.cancel(key);
    this.pending.set(
      key,
      setTimeout(() => {
        this.pending.delete(key);
        action();
      }, delayMs),
    );
  }

  /** Drops the pending action of `key`, if any. */
  cancel(key: Key): void {
    const timer = this.pending.get(key);
    if (timer === undefined) return;
    clearTimeout(timer);
    this.pending.delete(key);
  }
}
