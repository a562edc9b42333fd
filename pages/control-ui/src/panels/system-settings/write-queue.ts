// The page's writes to the client's settings files, one at a time in the
// order they were handed in. A field save writes back the whole document it
// has just read, so a write that ran beside it could be undone by it.

export class WriteQueue {
  private tail: Promise<void> = Promise.resolve();

  /** Runs `write` once every earlier write has settled; its outcome is the returned promise's. */
  run<T>(write: () => Promise<T>): Promise<T> {
    const outcome = this.tail.then(write);
    this.tail = outcome.then(
      () => undefined,
      () => undefined,
    );
    return outcome;
  }
}

// One queue for the whole page, shared by every panel that writes the
// client's settings files: the saves of a panel closed a moment ago still
// run, and those of the next opening, or of another panel, wait for them.
export const pageWriteQueue = new WriteQueue();
