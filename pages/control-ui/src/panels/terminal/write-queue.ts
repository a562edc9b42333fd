// Keystrokes must reach a session in the order typed, but each terminal_write
// is a task of its own on the native side: calls issued without waiting may
// overtake each other. So writes to one session wait for the one before; a
// failed write is dropped and does not stall those after it.

export type SessionWrite = (sessionId: string, data: string) => Promise<unknown>;

export class SessionWriteQueue {
  private readonly tails = new Map<string, Promise<void>>();

  constructor(private readonly write: SessionWrite) {}

  /** Queues `data` for the session; settles (never rejects) once it was written or failed. */
  send(sessionId: string, data: string): Promise<void> {
    const previous = this.tails.get(sessionId) ?? Promise.resolve();
    const tail = previous.then(() => this.write(sessionId, data)).then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(sessionId, tail);
    void tail.then(() => {
      if (this.tails.get(sessionId) === tail) this.tails.delete(sessionId);
    });
    return tail;
  }
}
