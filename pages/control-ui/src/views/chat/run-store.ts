// The runs the gateway may still be running outlive a reload of the page, as
// unsent messages and the composer do: kept in the tab's session storage
// when the page goes, read back once by the next page. There each session's
// run is its run again until the gateway speaks of it or shows it ended, as
// after a reconnect (run-events.ts confirms it at the hello), so that a
// message typed right after the reload waits for it: one run at a time.
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_RUNS_KEY } from '../../settings/storage-keys';
import type { ChatMessage } from './chat-message';
import type { ChatState } from './chat-state';

interface StoredRun {
  sessionKey: string;
  runId: string;
  /** The page's copy of its question: the history's copy is found by it when the gateway repeats no keys. */
  question: ChatMessage | null;
  /** Stopped here while the gateway did not answer the stop: it holds the queue until its end shows. */
  stopped: boolean;
}

const storage = () => usableStorage('sessionStorage');

const isQuestion = (value: unknown): value is ChatMessage => isPlainObject(value) && value.role === 'user' && typeof value.idempotencyKey === 'string';

function storedRun(value: unknown): StoredRun | null {
  if (!isPlainObject(value) || typeof value.sessionKey !== 'string' || typeof value.runId !== 'string') return null;
  return { sessionKey: value.sessionKey, runId: value.runId, question: isQuestion(value.question) ? value.question : null, stopped: value.stopped === true };
}

/** Every session's run the gateway may still be running, for the next page of this tab. */
export function storeRuns(chat: ChatState): void {
  const runs: StoredRun[] = [];
  for (const [sessionKey, work] of chat.works) {
    if (work.runId !== null) runs.push({ sessionKey, runId: work.runId, question: chat.sentCopies.get(work.runId) ?? null, stopped: false });
    if (work.stoppedUnconfirmed !== null) runs.push({ sessionKey, runId: work.stoppedUnconfirmed, question: null, stopped: true });
  }
  if (runs.length === 0) removeItem(storage(), CHAT_RUNS_KEY);
  else if (!writeItem(storage(), CHAT_RUNS_KEY, JSON.stringify(runs))) removeItem(storage(), CHAT_RUNS_KEY);
}

/**
 * What an earlier page of this tab left running comes back, each run to be
 * confirmed by the gateway; the storage is read once and emptied.
 */
export function restoreRuns(chat: ChatState): void {
  let value: unknown;
  try {
    value = JSON.parse(readItem(storage(), CHAT_RUNS_KEY) ?? '[]');
  } catch {
    value = [];
  }
  removeItem(storage(), CHAT_RUNS_KEY);
  if (!Array.isArray(value)) return;
  for (const run of value.map(storedRun)) {
    if (run === null) continue;
    const work = chat.workOf(run.sessionKey);
    if (run.stopped) work.stoppedUnconfirmed = run.runId;
    else {
      work.runId = run.runId;
      if (run.question !== null) chat.rememberSend(run.question);
    }
    work.onReturn = 'confirm';
  }
}
