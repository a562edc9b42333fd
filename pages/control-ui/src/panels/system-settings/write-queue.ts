// The page's writes to the client's settings files, one at a time in the
// order they were handed in. A field save writes back the whole document it
// has just read, so a write that ran beside it could be undone by it.

export class WriteQueue {
  private tail: Promise<void> = Promise.resolve();
  private held = 0;
  private whenUnheld: Array<() => void> = [];

  /** Runs `write` once every earlier write has settled; its outcome is the returned promise's. */
  run<T>(write: () => Promise<T>): Promise<T> {
    const outcome = this.tail.then(write);
    this.tail = outcome.then(
      () => undefined,
      () => undefined,
    );
    return outcome;
  }

  /**
   * Announces a write that is handed in later (its debounce timer runs), so
   * that `idle` waits for it too. Call the answer once it was handed in or dropped.
   */
  hold(): () => void {
    this.held += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.held -= 1;
      if (this.held > 0) return;
      for (const wake of this.whenUnheld.splice(0)) wake();
    };
  }

  /** Settles once no write is announced and every write handed in so far has settled. */
  async idle(): Promise<void> {
    while (this.held > 0) await new Promise<void>((wake) => this.whenUnheld.push(wake));
    await this.run(async () => {});
  }
}

// One queue for the whole page, shared by every panel that writes the
// client's settings files: the saves of a panel closed a moment ago still
// run, and those of the next opening, or of another panel, wait for them.
export const pageWriteQueue = new WriteQueue();
