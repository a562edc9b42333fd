// Keystrokes must reach a session in the order typed, but each terminal_write
// is a task of its own on the native side: calls issued without waiting may
// overtake each other. So one write per session is under way at a time; what
// is queued meanwhile goes out together in the next write (a paste moves at
// the speed the shell reads, not one answer per line). A write is kept to a
// bounded size so that an interrupt waits behind little. A failed write is
// dropped and does not stall those after it.

export type SessionWrite = (sessionId: string, data: string) => Promise<unknown>;

/** The most text one terminal_write carries. */
export const MAX_WRITE_LENGTH = 64 * 1024;

interface Queued {
  data: string;
  /** Part of a paste (for the remark when an interrupt drops it). */
  pasted: boolean;
  /** Settles once the last of `data` was written, failed or dropped. */
  done: () => void;
}

interface SessionQueue {
  queued: Queued[];
  writing: boolean;
}

export class SessionWriteQueue {
  private readonly sessions = new Map<string, SessionQueue>();

  constructor(
    private readonly write: SessionWrite,
    private readonly maxLength = MAX_WRITE_LENGTH,
  ) {}

  /** Queues `data` for the session; settles (never rejects) once it was written, failed or dropped. */
  send(sessionId: string, data: string, pasted = false): Promise<void> {
    let session = this.sessions.get(sessionId);
    if (!session) {
      session = { queued: [], writing: false };
      this.sessions.set(sessionId, session);
    }
    const settled = new Promise<void>((resolve) => session.queued.push({ data, pasted, done: resolve }));
    if (!session.writing) void this.drain(sessionId, session);
    return settled;
  }

  /** The length of the text queued for the session and not yet handed to a write. */
  pendingLength(sessionId: string): number {
    return this.sessions.get(sessionId)?.queued.reduce((sum, entry) => sum + entry.data.length, 0) ?? 0;
  }

  /** Whether a paste's text is queued for the session and not yet handed to a write. */
  pendingPaste(sessionId: string): boolean {
    return this.sessions.get(sessionId)?.queued.some((entry) => entry.pasted) ?? false;
  }

  /** Forgets what is queued for the session and not yet handed to a write; answers its length. */
  dropPending(sessionId: string): number {
    const session = this.sessions.get(sessionId);
    if (!session) return 0;
    const dropped = session.queued.splice(0);
    for (const entry of dropped) entry.done();
    return dropped.reduce((sum, entry) => sum + entry.data.length, 0);
  }

  private async drain(sessionId: string, session: SessionQueue): Promise<void> {
    session.writing = true;
    while (session.queued.length > 0) {
      const { data, finished } = this.takeBatch(session);
      try {
        await this.write(sessionId, data);
      } catch {
        // A failed write loses its text; the ones after it still go.
      }
      for (const done of finished) done();
    }
    session.writing = false;
    if (this.sessions.get(sessionId) === session) this.sessions.delete(sessionId);
  }

  // The queued texts from the front, up to the write's limit; a text longer
  // than what is left is cut (never inside a surrogate pair) and its rest
  // stays first in line.
  private takeBatch(session: SessionQueue): { data: string; finished: Array<() => void> } {
    let data = '';
    const finished: Array<() => void> = [];
    while (session.queued.length > 0 && data.length < this.maxLength) {
      const head = session.queued[0];
      const room = this.maxLength - data.length;
      if (head.data.length <= room) {
        data += head.data;
        finished.push(head.done);
        session.queued.shift();
        continue;
      }
      let cut = room;
      if (isHighSurrogate(head.data.charCodeAt(cut - 1))) cut -= 1;
      if (cut === 0 && data !== '') break;
      if (cut === 0) cut = 2;
      data += head.data.slice(0, cut);
      head.data = head.data.slice(cut);
    }
    return { data, finished };
  }
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
