// The runs the gateway may still be running outlive a reload of the page, as
// unsent messages and the composer do: kept in the tab's session storage
// when the page goes, read back once by the next page. There each session's
// run is its run again until the gateway speaks of it or shows it ended, as
// after a reconnect (run-events.ts confirms it at the hello), so that a
// message typed right after the reload waits for it: one run at a time. A
// send the gateway had not acknowledged comes back unsent (with Resend under
// its key) and holds the queue a while: the gateway may have taken it.
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_RUNS_KEY } from '../../settings/storage-keys';
import { ownText } from '../../i18n/i18n';
import type { ChatMessage } from './chat-message';
import { unsentEntries, type ChatState } from './chat-state';

interface StoredRun {
  sessionKey: string;
  runId: string;
  /** The page's copy of its question: the history's copy is found by it when the gateway repeats no keys. */
  question: ChatMessage | null;
  /**
   * 'run': acknowledged; 'stopped': stopped here while the gateway did not
   * answer the stop; 'held': a send not acknowledged (unsent here), which
   * the gateway may yet have taken; 'stopWhenTaken': a send the user stopped
   * before the gateway had it, stopped should the gateway take it yet.
   */
  kind: 'run' | 'stopped' | 'held' | 'stopWhenTaken';
}

const KINDS: readonly StoredRun['kind'][] = ['run', 'stopped', 'held', 'stopWhenTaken'];

const storage = () => usableStorage('sessionStorage');

const isQuestion = (value: unknown): value is ChatMessage => isPlainObject(value) && value.role === 'user' && typeof value.idempotencyKey === 'string';

function storedRun(value: unknown): StoredRun | null {
  if (!isPlainObject(value) || typeof value.sessionKey !== 'string' || typeof value.runId !== 'string') return null;
  const kind = KINDS.find((known) => known === value.kind);
  if (kind === undefined) return null;
  return { sessionKey: value.sessionKey, runId: value.runId, question: isQuestion(value.question) ? value.question : null, kind };
}

/**
 * Every session's run the gateway may still be running, for the next page
 * of this tab. Answers the unsent messages (with their notes) of the sends
 * the reload cut before their acknowledgement, for the unsent store.
 */
export function storeRuns(chat: ChatState): ChatMessage[] {
  const runs: StoredRun[] = [];
  const cut: ChatMessage[] = [];
  const question = (runId: string) => chat.sentCopies.get(runId) ?? null;
  for (const [sessionKey, work] of chat.works) {
    const { runId } = work;
    if (runId !== null && work.sendInFlight === runId) {
      const copy = question(runId);
      if (copy !== null) cut.push(...unsentEntries(copy, ownText('chat.run.sendCutByReload')));
      runs.push({ sessionKey, runId, question: copy, kind: 'held' });
    } else if (runId !== null) runs.push({ sessionKey, runId, question: question(runId), kind: 'run' });
    if (work.sendUnconfirmed !== null) runs.push({ sessionKey, runId: work.sendUnconfirmed, question: question(work.sendUnconfirmed), kind: 'held' });
    if (work.stoppedUnconfirmed !== null) runs.push({ sessionKey, runId: work.stoppedUnconfirmed, question: null, kind: 'stopped' });
    // A stop waiting for the send's acknowledgement: the next page hears only of its run, if the gateway took it.
    const stopOnceTaken = work.stopWhenTaken ?? work.stopWhenAcknowledged;
    if (stopOnceTaken !== null) runs.push({ sessionKey, runId: stopOnceTaken, question: null, kind: 'stopWhenTaken' });
  }
  if (runs.length === 0) removeItem(storage(), CHAT_RUNS_KEY);
  else if (!writeItem(storage(), CHAT_RUNS_KEY, JSON.stringify(runs))) removeItem(storage(), CHAT_RUNS_KEY);
  return cut;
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
    if (run.kind === 'stopWhenTaken') {
      work.stopWhenTaken = run.runId;
      continue;
    }
    if (run.kind === 'stopped') work.stoppedUnconfirmed = run.runId;
    // Cut from its request: the gateway's word of it, or a while, ends the hold (see confirmRun).
    else if (run.kind === 'held') work.sendUnconfirmed = run.runId;
    else work.runId = run.runId;
    if (run.question !== null) chat.rememberSend(run.question);
    work.onReturn = 'confirm';
  }
}
