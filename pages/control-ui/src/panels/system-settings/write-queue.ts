// The panel's writes to the client's files, one at a time in the order they
// were handed in. A field save writes back the whole document it has just
// read, so a write that ran beside it could be undone by it.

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
