// Keystrokes must reach a session in the order typed, but each terminal_write
// is a task of its own on the native side: calls issued without waiting may
// overtake each other. So one write per session is under way at a time; what
// is queued meanwhile goes out together in the next write (a paste moves at
// the speed the shell reads, not one answer per line). A write is kept to a
// bounded size so that an interrupt waits behind little. A failed write is
// dropped and does not stall those after it. A write meant only for the
// shell at its prompt (its nudge, the restart's clear) or only for a program
// running in the foreground (a refused command's line end) goes alone, so
// that the native side can drop it whole when the other one reads. A write
// sent ahead of the one under way (an interrupt) is still in order with what
// comes after it: nothing else goes to the session until it is answered.

/** Whom a write is for when not for anyone: the shell at its prompt, or a program it runs. */
export type WriteTarget = 'shell' | 'program';

/** With a target, the answer tells whether the text was written (`{ written }`). */
export type SessionWrite = (sessionId: string, data: string, only: WriteTarget | null) => Promise<unknown>;

/** The most text one terminal_write carries. */
export const MAX_WRITE_LENGTH = 64 * 1024;

interface Queued {
  data: string;
  /** Part of a paste (for the remark when an interrupt drops it). */
  pasted: boolean;
  /** Written only while that one reads the terminal; never batched with others. */
  only: WriteTarget | null;
  /** Each settles once the last of `data` was written (true), failed or dropped. */
  done: Array<(written: boolean) => void>;
}

interface SessionQueue {
  queued: Queued[];
  writing: boolean;
  /** Callers waiting for the queued text to shrink below a length. */
  roomWaiters: Array<{ length: number; resolve: () => void }>;
}

export class SessionWriteQueue {
  private readonly sessions = new Map<string, SessionQueue>();
  /** Per session, the last write sent ahead and not yet answered: the ones after it wait for it. */
  private readonly aheads = new Map<string, Promise<void>>();

  constructor(
    private readonly write: SessionWrite,
    private readonly maxLength = MAX_WRITE_LENGTH,
  ) {}

  /**
   * Queues `data` for the session; settles (never rejects) once it was
   * written (true), failed, dropped or, with a target, not taken (false).
   */
  send(sessionId: string, data: string, pasted = false, only: WriteTarget | null = null): Promise<boolean> {
    let session = this.sessions.get(sessionId);
    if (!session) {
      session = { queued: [], writing: false, roomWaiters: [] };
      this.sessions.set(sessionId, session);
    }
    const { queued } = session;
    const settled = new Promise<boolean>((resolve) => {
      // Texts of a kind join the one queued last: a paste's many lines make
      // one entry, not one each to walk and drop.
      const last = queued[queued.length - 1];
      if (last && !only && !last.only && last.pasted === pasted) {
        last.data += data;
        last.done.push(resolve);
      } else {
        queued.push({ data, pasted, only, done: [resolve] });
      }
    });
    if (!session.writing) void this.drain(sessionId, session);
    return settled;
  }

  /**
   * Writes `data` at once, not behind the write under way: an interrupt must
   * reach a program that stopped reading, which holds that write up. Behind
   * an earlier text sent ahead, though, and ahead of the queue's next write:
   * calls are answered in parallel, and one sent later could overtake it.
   * Settles (never rejects) once it was written or failed.
   */
  async sendAhead(sessionId: string, data: string): Promise<void> {
    const before = this.aheads.get(sessionId);
    const written = before ? before.then(() => this.writeAhead(sessionId, data)) : this.writeAhead(sessionId, data);
    this.aheads.set(sessionId, written);
    await written;
    if (this.aheads.get(sessionId) === written) this.aheads.delete(sessionId);
  }

  /** Whether a write of the session's text is under way. */
  writing(sessionId: string): boolean {
    return this.sessions.get(sessionId)?.writing ?? false;
  }

  /** The length of the text queued for the session and not yet handed to a write. */
  pendingLength(sessionId: string): number {
    return this.sessions.get(sessionId)?.queued.reduce((sum, entry) => sum + entry.data.length, 0) ?? 0;
  }

  /**
   * Settles once less than `length` of the session's text is queued behind
   * the write under way: a producer that waits for it keeps the queue short.
   */
  roomFor(sessionId: string, length: number): Promise<void> {
    const session = this.sessions.get(sessionId);
    if (!session || this.pendingLength(sessionId) < length) return Promise.resolve();
    return new Promise((resolve) => session.roomWaiters.push({ length, resolve }));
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
    for (const entry of dropped) for (const done of entry.done) done(false);
    this.wakeRoomWaiters(sessionId, session);
    return dropped.reduce((sum, entry) => sum + entry.data.length, 0);
  }

  private async writeAhead(sessionId: string, data: string): Promise<void> {
    try {
      await this.write(sessionId, data, null);
    } catch {
      // A failed write loses its text, as in the queue.
    }
  }

  // Settles once no text sent ahead to the session waits for its answer.
  private async afterAheads(sessionId: string): Promise<void> {
    let awaited: Promise<void> | undefined;
    for (let ahead = this.aheads.get(sessionId); ahead && ahead !== awaited; ahead = this.aheads.get(sessionId)) {
      awaited = ahead;
      await ahead;
    }
  }

  private async drain(sessionId: string, session: SessionQueue): Promise<void> {
    session.writing = true;
    while (session.queued.length > 0) {
      if (this.aheads.has(sessionId)) {
        await this.afterAheads(sessionId);
        // An interrupt meanwhile may have dropped what was queued.
        if (session.queued.length === 0) break;
      }
      const { data, only, finished } = this.takeBatch(session);
      this.wakeRoomWaiters(sessionId, session);
      let written = false;
      try {
        const answer = await this.write(sessionId, data, only);
        written = !only || (answer as { written?: unknown } | null)?.written === true;
      } catch {
        // A failed write loses its text; the ones after it still go.
      }
      for (const done of finished) done(written);
    }
    session.writing = false;
    this.wakeRoomWaiters(sessionId, session);
    if (this.sessions.get(sessionId) === session) this.sessions.delete(sessionId);
  }

  private wakeRoomWaiters(sessionId: string, session: SessionQueue): void {
    const pending = this.sessions.get(sessionId) === session ? this.pendingLength(sessionId) : 0;
    const waiting = session.roomWaiters;
    session.roomWaiters = waiting.filter((waiter) => pending >= waiter.length);
    for (const waiter of waiting) if (pending < waiter.length) waiter.resolve();
  }

  // The queued texts from the front, up to the write's limit; a text longer
  // than what is left is cut (never inside a surrogate pair) and its rest
  // stays first in line. A text with a target goes alone.
  private takeBatch(session: SessionQueue): {
    data: string;
    only: WriteTarget | null;
    finished: Array<(written: boolean) => void>;
  } {
    const first = session.queued[0];
    if (first?.only) {
      session.queued.shift();
      return { data: first.data, only: first.only, finished: first.done };
    }
    let data = '';
    const finished: Array<(written: boolean) => void> = [];
    while (session.queued.length > 0 && data.length < this.maxLength && !session.queued[0].only) {
      const head = session.queued[0];
      const room = this.maxLength - data.length;
      if (head.data.length <= room) {
        data += head.data;
        finished.push(...head.done);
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
    return { data, only: null, finished };
  }
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
