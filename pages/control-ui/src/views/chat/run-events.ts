// The gateway's events for the chat: "chat" events carry a run's streamed
// text and its end (final, aborted, error); "agent" events carry its tool
// calls, which go to the tool stream. Events of other sessions are ignored.
// A run kept across a reconnect goes on only while the gateway speaks of it.
import { ownText } from '../../i18n/i18n';
import { asChatMessage, messageKey, ownNoteMessage, messageText, messageToolCalls, streamedAnswer, type ChatMessage } from './chat-message';
import { leaveRun, userCopy, type ChatState } from './chat-state';
import { hasEnded, markEnded } from './ended-runs';
import { moveMarks } from './marked-copies';
import { endsInUnplacedCopy, noteFinal, partialCopies, questionIndex } from './run-copies';
import { toolCallMessages } from './run-tools';
import { abort, ABORT_TIMEOUT_MS, ABORT_UNANSWERED, releaseSend, sendNextQueued, showNotConnected, stopIfStoppedWhileHeld, type AbortAnswer } from './send-queue';
import { withTimeout } from './timeout';

/** A run's error when its event names none. */
export const CHAT_ERROR_TEXT = 'chat error';
/** How long an acknowledged abort waits for its "aborted" event before the run ends here. */
export const ABORT_SETTLE_MS = 3_000;

/**
 * How long a run kept across a reconnect (or a resend the gateway may
 * already have answered) waits for an event of it before it ends here: a
 * gateway that lost it, or ended it while the page was away, never says so.
 */
export const RUN_WORD_MS = 15_000;

/**
 * A hello. A run the gateway acknowledged may go on there: it stays running
 * here (and the queue waits) once an event of it comes within RUN_WORD_MS,
 * or until a reloaded history shows its answer ended. A new gateway process
 * (`restarted`) knows nothing of it: it ends at once. Either way it ends with
 * a note, and the queue moves on (the hello's next step sends it). A send
 * still waiting for its acknowledgement ends with its own answer or failure.
 */
export function resumeRun(chat: ChatState, restarted: boolean): void {
  chat.helloWhileAway(restarted);
  confirmRun(chat, restarted);
}

/**
 * What the gateway may still be doing in the session shown, after a hello
 * or on a return to it: a run whose stop went unanswered is asked to stop
 * again, a run it acknowledged waits for its word (see resumeRun).
 */
export function confirmRun(chat: ChatState, restarted: boolean): void {
  awaitHeldSendWord(chat, restarted);
  if (chat.stoppedUnconfirmed !== null) {
    // A run whose stop went unanswered: a new process does not run it; the same one is asked again.
    if (restarted) chat.stoppedUnconfirmed = null;
    else void askStopAgain(chat, chat.stoppedUnconfirmed);
  }
  if (chat.runId !== null && !chat.sending) {
    if (restarted) endLostRun(chat, 'chat.run.restarted');
    else awaitRunWord(chat);
  }
  chat.host.requestUpdate();
}

/**
 * A held send a reload cut from its request (run-store.ts): only its events
 * can say the gateway took it. Without them within RUN_WORD_MS, or at once
 * for a new gateway process, it holds the queue no longer.
 */
function awaitHeldSendWord(chat: ChatState, restarted: boolean): void {
  const { work, sessionKey } = chat;
  const key = work.sendUnconfirmed;
  if (key === null || work.sendUnconfirmedRequest !== null) return;
  const release = () => releaseSend(chat, sessionKey, key, null);
  if (restarted) release();
  else setTimeout(release, RUN_WORD_MS);
}

/** Ends the current run here unless an event of it comes within RUN_WORD_MS. */
export function awaitRunWord(chat: ChatState): void {
  endRunUnlessSpokenOf(chat, RUN_WORD_MS, () => {
    endLostRun(chat, 'chat.run.unconfirmed');
    chat.host.requestUpdate();
    sendNextQueued(chat);
  });
}

// Runs `end` after `ms` unless the current run's event (which stops the wait) or its end comes first.
function endRunUnlessSpokenOf(chat: ChatState, ms: number, end: (runId: string) => void): void {
  const runId = chat.runId;
  chat.stopAwaitingRunWord();
  if (runId === null) return;
  chat.awaitRunWordWith(setTimeout(() => {
    chat.runWordTimer = null;
    if (chat.runId === runId) end(runId);
  }, ms));
}

/**
 * How long a run kept across a reconnect, whose answer a history shows, waits
 * for an event of it before it ends as that history shows it: a gateway may
 * store the answer so far while the run streams, and a streaming run speaks often.
 */
export const HISTORY_END_SETTLE_MS = 4_000;

/** The history shows the kept run's answer: it ends so unless an event of it comes within HISTORY_END_SETTLE_MS. */
export function settleRunAnswered(chat: ChatState): void {
  endRunUnlessSpokenOf(chat, HISTORY_END_SETTLE_MS, (runId) => {
    // The gateway's copy of the answer comes back; its final, should it still come, is not another answer.
    chat.messages = [...chat.messages, ...chat.runPartial];
    markEnded(chat, runId);
    chat.finishRun();
    chat.host.requestUpdate();
    chat.afterRunEnds();
  });
}

// What streamed stays, as the page's copy of the answer; should the run's
// final come after all, it takes that copy's place. The run is not marked
// ended, so that final still counts.
function endLostRun(chat: ChatState, note: string): void {
  if (chat.stream) chat.append(streamedAnswer(chat.stream, chat.runId!));
  chat.finishRun();
  // In the thread, where it stays when the queue's next send clears the error.
  chat.append({ ...ownNoteMessage(ownText(note)), local: 'note' });
  chat.lastError = ownText(note);
}

/**
 * A send marked unsent (its acknowledgement timed out, or the link dropped)
 * whose run's events come: the gateway took it after all. It is no longer
 * unsent; while no other run is busy it becomes the current run again.
 */
function takeBackSend(chat: ChatState, runId: string, state: unknown): void {
  const copy = chat.sendTaken(runId);
  // Stopped while it was held, it runs after all: it is stopped again.
  if (state !== 'final' && state !== 'aborted' && state !== 'error') stopIfStoppedWhileHeld(chat, runId);
  if (copy === null || state === 'final') return;
  chat.runAgain(runId, copy);
}

// The copies of what run `runId` streamed so far, which its final replaces
// (see run-copies.ts): the first takes the final's place, the others go.
function replacePartialCopy(chat: ChatState, runId: string, final: ChatMessage): boolean {
  const places = partialCopies(chat, runId, messageText(final));
  if (places.length === 0) return false;
  const replaced = chat.messages[places[0]];
  chat.messages = chat.messages.flatMap((message, index) => (index === places[0] ? [final] : places.includes(index) ? [] : [message]));
  // Pins and hidden marks of the copy go to the answer that takes its place.
  const at = chat.messages.indexOf(final);
  moveMarks(chat, new Map([[messageKey(replaced, places[0]), messageKey(final, at)]]));
  return true;
}

// Adds run `runId`'s final where no copy of it could be placed. When the
// thread ends in an answer the final goes on from, whose run the page cannot
// tell, the gateway's history says whether that was the answer so far.
// The same holds for a run whose question the thread lacks (another tab or
// client asked it): the history brings the question before its answer.
function placeFinal(chat: ChatState, runId: string, final: ChatMessage): void {
  noteFinal(final, runId);
  if (replacePartialCopy(chat, runId, final)) return;
  const unplaced = endsInUnplacedCopy(chat, messageText(final)) || questionIndex(chat, runId) < 0;
  chat.append(final);
  if (unplaced) awaitFinalHistory(chat);
}

// What is queued goes once that history is in: sent before, the next
// question's copy would be in the thread when the history comes, and where
// the gateway repeats no keys, a question of the same text that the history
// holds (this run's) would be taken for it.
function awaitFinalHistory(chat: ChatState): void {
  const history = chat.reloadHistory().finally(() => {
    if (chat.finalHistory !== history) return;
    chat.finalHistory = null;
    chat.host.requestUpdate();
    sendNextQueued(chat);
  });
  chat.finalHistory = history;
}

/**
 * A delta of another run of this session while none runs here (the user
 * came back to the session mid-run, or another client asked): the page
 * follows it as its run, so its answer grows in one bubble, its final ends
 * it and nothing queued goes out meanwhile. The copies of its answer so far
 * that a history brought leave the thread while the stream shows them.
 */
function followRun(chat: ChatState, runId: string, text: string): void {
  // A run this page took as lost speaks after all: its copy grows where it
  // stands (its marks with it, its note after it) until its final takes its
  // place. One the user stopped keeps what it showed at the stop.
  const own = chat.messages.findIndex((message) => message.pageCopy && message.role === 'assistant' && message.runId === runId);
  if (own >= 0) {
    if (chat.stoppedUnconfirmed !== runId) chat.messages = chat.messages.map((message, index) => (index === own ? { ...message, ...streamedAnswer(text, runId), timestamp: message.timestamp } : message));
    return;
  }
  // Followed also while a history that places a final is on its way: what is queued then waits for this run.
  if (chat.running) return;
  const places = partialCopies(chat, runId, text);
  chat.runPartial = places.map((index) => chat.messages[index]);
  chat.messages = chat.messages.filter((_, index) => !places.includes(index));
  const question = questionIndex(chat, runId);
  chat.runId = runId;
  chat.runMessage = question >= 0 ? chat.messages[question] : null;
  chat.stream = null;
  chat.streamStartedAt = Date.now();
  // Another tab or client asked it: the history shows its question above the answer.
  if (question < 0) void chat.reloadHistory();
}

type ChatEventPayload = {
  runId?: unknown;
  sessionKey?: unknown;
  state?: unknown;
  message?: unknown;
  errorMessage?: unknown;
};

/** A "chat" event (the gateway's run of some session). */
export function handleChatEvent(chat: ChatState, payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const event = payload as ChatEventPayload;
  const runId = typeof event.runId === 'string' ? event.runId : null;
  if (event.sessionKey !== chat.sessionKey) {
    if (typeof event.sessionKey === 'string' && runId !== null) noteWorkAway(chat, event.sessionKey, runId, event.state);
    return;
  }
  const message = asChatMessage(event.message);
  // The run whose stop went unanswered ended: handled as another run's end, then the queue moves.
  // The send whose acknowledgement timed out speaks: the gateway took it, and it is followed as the run.
  const released = releaseStopped(chat, runId, event.state) || releaseUnconfirmedSend(chat, runId);
  if (runId !== null && hasEnded(chat, runId)) {
    if (released) sendNextQueued(chat);
    return;
  }
  if (runId !== null) takeBackSend(chat, runId, event.state);
  if (runId !== null && runId !== chat.runId && event.state === 'delta' && message) followRun(chat, runId, messageText(message));
  if (runId !== null && runId !== chat.runId) {
    // Another run of this session (another client, a scheduled job, a run
    // that ended here unseen): only its answer counts.
    if (event.state === 'final' && message) {
      // A send queued again has its answer now: it leaves the queue, and its question goes before the answer.
      const resent = chat.queue.find((item) => item.idempotencyKey === runId);
      if (resent) {
        chat.queue = chat.queue.filter((item) => item.idempotencyKey !== runId);
        chat.append(userCopy(resent.text, resent.attachments, runId, chat.sessionKey));
      }
      placeFinal(chat, runId, message);
      markEnded(chat, runId);
    }
    chat.host.requestUpdate();
    if (released) sendNextQueued(chat);
    return;
  }
  if (chat.runId === null) return;
  // The gateway speaks of the run: it goes on.
  chat.stopAwaitingRunWord();
  // Events of the run: the gateway took its send, whatever becomes of the acknowledgement.
  if (chat.sendInFlight === chat.runId) chat.takenSends.add(chat.runId);
  switch (event.state) {
    case 'delta':
      if (message) chat.stream = messageText(message);
      renderStreamNextFrame(chat);
      return;
    case 'final':
      if (!message || messageToolCalls(message).length === 0) keepToolCalls(chat);
      if (message) placeFinal(chat, chat.runId, message);
      else if (chat.stream) chat.append(streamedAnswer(chat.stream, chat.runId));
      endRun(chat);
      break;
    case 'aborted':
      endStoppedRun(chat);
      break;
    case 'error':
      keepToolCalls(chat);
      endRun(chat);
      chat.lastError = typeof event.errorMessage === 'string' && event.errorMessage !== '' ? event.errorMessage : CHAT_ERROR_TEXT;
      break;
    default:
      return;
  }
  chat.host.requestUpdate();
  if (chat.runId === null) sendNextQueued(chat);
}

const isEnd = (state: unknown) => state === 'final' || state === 'aborted' || state === 'error';

/**
 * An event of a session the user left: what the gateway does there is kept
 * for the return (see SessionWork). Any word of a send says the gateway took
 * it: a held one is that session's run (stopped at once, should the user
 * have stopped it). An end ends its run, or the run whose stop went unanswered.
 */
function noteWorkAway(chat: ChatState, sessionKey: string, runId: string, state: unknown): void {
  // An unsent message of that session kept aside is no longer unsent.
  chat.sendTaken(runId);
  const work = chat.works.get(sessionKey);
  if (work === undefined) return;
  const ended = isEnd(state);
  if (work.sendInFlight === runId) chat.takenSends.add(runId);
  if (work.sendUnconfirmed === runId) {
    work.sendUnconfirmed = null;
    work.sendUnconfirmedRequest = null;
    if (!ended && work.runId === null && work.sendInFlight === null) {
      work.runId = runId;
      work.runMessage = chat.sentCopies.get(runId) ?? null;
    }
  }
  if (!ended) stopIfStoppedWhileHeld(chat, runId, sessionKey);
  // The gateway speaks of the run: it goes on, nothing to confirm.
  if (work.runId === runId && work.onReturn === 'confirm') work.onReturn = null;
  if (!ended) return;
  endWorkAway(chat, sessionKey, runId);
  if (work.stoppedUnconfirmed === runId) work.stoppedUnconfirmed = null;
}

// Deltas that arrive faster than frames are painted render once per frame.
const framePending = new WeakSet<ChatState>();

function renderStreamNextFrame(chat: ChatState): void {
  if (framePending.has(chat)) return;
  framePending.add(chat);
  requestAnimationFrame(() => {
    framePending.delete(chat);
    chat.host.requestUpdate();
  });
}

function endRun(chat: ChatState): void {
  if (chat.runId !== null) markEnded(chat, chat.runId);
  chat.finishRun();
}

// The run's tool calls stay in the thread, before its answer.
function keepToolCalls(chat: ChatState): void {
  if (chat.runId !== null) chat.messages = [...chat.messages, ...toolCallMessages(chat.toolStream.all(), chat.runId)];
}

// A stopped run keeps what it streamed. Of a run the page took up again (a
// reload, a return to its session) before its next delta, it holds nothing:
// the gateway's history shows what it kept.
function endStoppedRun(chat: ChatState): void {
  keepToolCalls(chat);
  const streamed = chat.stream;
  if (streamed) chat.append(streamedAnswer(streamed, chat.runId!));
  endRun(chat);
  if (!streamed) void chat.reloadHistory();
}

/**
 * Stops the run. A gateway that acknowledges the abort but sends no
 * "aborted" event would leave the chat busy for good: the run ends here
 * after ABORT_SETTLE_MS unless its end came meanwhile. A gateway that does
 * not answer the abort within ABORT_TIMEOUT_MS (paused, hung) does not keep
 * the page answering: the run ends here with a note, and the queue waits
 * until the gateway shows that run ended (see stopUnconfirmed).
 */
export async function stopRun(chat: ChatState): Promise<void> {
  if (!chat.client()) {
    showNotConnected(chat);
    return;
  }
  if (chat.runId === null && chat.stoppedUnconfirmed === null && chat.sendUnconfirmed !== null) {
    await stopHeldSend(chat, chat.sendUnconfirmed);
    return;
  }
  // The answers may come after a switch of session: they change what is kept of this one.
  const { work, sessionKey } = chat;
  const runId = chat.runId ?? chat.stoppedUnconfirmed;
  const asked = abort(chat, runId);
  let stopped: AbortAnswer;
  try {
    stopped = await withTimeout(asked, ABORT_TIMEOUT_MS, ABORT_UNANSWERED);
  } catch {
    if (runId !== null) stopUnconfirmed(chat, sessionKey, runId, asked);
    return;
  }
  if (!stopped || runId === null) return;
  // The gateway has no such run yet (its send is still on its way there): it is stopped once the send is taken.
  if (stopped === 'notRunning' && work.sendInFlight === runId) {
    work.stopWhenAcknowledged = runId;
    return;
  }
  settleStopped(chat, sessionKey, runId);
}

// The gateway stopped run `runId` of session `sessionKey`: it ends after ABORT_SETTLE_MS unless its end came meanwhile.
function settleStopped(chat: ChatState, sessionKey: string, runId: string): void {
  const work = chat.workOf(sessionKey);
  setTimeout(() => {
    const shown = chat.sessionKey === sessionKey;
    if (work.stoppedUnconfirmed === runId) work.stoppedUnconfirmed = null;
    else if (work.runId !== runId) return;
    else if (shown) endStoppedRun(chat);
    else endWorkAway(chat, sessionKey, runId);
    if (!shown) return;
    chat.host.requestUpdate();
    sendNextQueued(chat);
  }, ABORT_SETTLE_MS);
}

// Run `runId` of session `sessionKey`, which the user left, is over at the gateway.
function endWorkAway(chat: ChatState, sessionKey: string, runId: string): void {
  const work = chat.workOf(sessionKey);
  markEnded(chat, runId);
  if (work.runId === runId) leaveRun(work);
}

/**
 * The abort of `runId` went unanswered: the run ends here, what streamed
 * staying as the page's copy (should its final come after all, it takes that
 * copy's place), with a note. The gateway may still be running it, so the
 * queue waits: for an end event of it, for a late acknowledgement of the
 * abort, or for a hello (a new process knows nothing of it; the same one is
 * asked to stop it again).
 */
function stopUnconfirmed(chat: ChatState, sessionKey: string, runId: string, asked: Promise<AbortAnswer>): void {
  const work = chat.workOf(sessionKey);
  if (work.runId === runId) {
    if (chat.sessionKey === sessionKey) endLostRun(chat, 'chat.run.stopUnanswered');
    else leaveRun(work);
  } else if (work.stoppedUnconfirmed !== runId) return;
  work.stoppedUnconfirmed = runId;
  chat.host.requestUpdate();
  void asked.then((stopped) => {
    if (stopped && work.stoppedUnconfirmed === runId) settleStopped(chat, sessionKey, runId);
  });
}

// A hello from the gateway that did not answer the stop of `runId`: any answer
// now (stopped, or a refusal of a run it no longer has) says it runs it no longer.
async function askStopAgain(chat: ChatState, runId: string): Promise<void> {
  const { work, sessionKey } = chat;
  try {
    await withTimeout(abort(chat, runId), ABORT_TIMEOUT_MS, ABORT_UNANSWERED);
  } catch {
    return;
  }
  if (work.stoppedUnconfirmed === runId) settleStopped(chat, sessionKey, runId);
}

/**
 * Stop while send `key` is held (its acknowledgement timed out, the gateway
 * may yet run it): its run is stopped, not the session's. Whatever the
 * gateway answers, and whenever it does, ends the hold: it stopped the run
 * (the message was taken; its "aborted" event ends nothing here), or runs
 * nothing of that name (the message stays unsent, with a note; should the
 * gateway take the send after all, it is stopped then). The queue moves on.
 */
async function stopHeldSend(chat: ChatState, key: string): Promise<void> {
  const { work, sessionKey } = chat;
  const answer = await abort(chat, key);
  if (!answer) return;
  const shown = chat.sessionKey === sessionKey;
  // Taken again meanwhile (its late acknowledgement): it is the current run and ends as a stopped one.
  if (work.runId === key) {
    settleStopped(chat, sessionKey, key);
    return;
  }
  // It stopped the run: the gateway took the message. It had none: should it take it yet, it is stopped then.
  if (answer === 'stopped') chat.sendTaken(key);
  else work.stopWhenTaken = key;
  if (work.sendUnconfirmed !== key) return;
  work.sendUnconfirmed = null;
  if (!shown) return;
  if (answer === 'notRunning') {
    // In the thread too, where it stays when the queue's next send clears the error.
    chat.append({ ...ownNoteMessage(ownText('chat.run.heldSendStopped')), local: 'note' });
    chat.lastError = ownText('chat.run.heldSendStopped');
  }
  chat.host.requestUpdate();
  sendNextQueued(chat);
}

/** An end event of the run stopped unconfirmed: nothing runs at the gateway now, and the queue moves. */
function releaseStopped(chat: ChatState, runId: string | null, state: unknown): boolean {
  if (runId === null || runId !== chat.stoppedUnconfirmed) return false;
  if (state !== 'final' && state !== 'aborted' && state !== 'error') return false;
  chat.stoppedUnconfirmed = null;
  return true;
}

/** An event of the send whose acknowledgement timed out: it no longer holds the queue by itself. */
function releaseUnconfirmedSend(chat: ChatState, runId: string | null): boolean {
  if (runId === null || runId !== chat.sendUnconfirmed) return false;
  chat.sendUnconfirmed = null;
  return true;
}

/** An "agent" event: tool calls of this session go to the tool stream. */
export function handleAgentEvent(chat: ChatState, payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const { sessionKey, stream, data, runId } = payload as Record<string, unknown>;
  if (typeof sessionKey === 'string' && sessionKey !== chat.sessionKey) {
    // A run of a session the user left speaks: nothing to confirm on the return.
    const work = chat.works.get(sessionKey);
    if (work !== undefined && typeof runId === 'string' && work.runId === runId && work.onReturn === 'confirm') work.onReturn = null;
    return;
  }
  if (typeof runId === 'string' && runId === chat.runId) chat.stopAwaitingRunWord();
  if (stream !== 'tool' || typeof data !== 'object' || data === null) return;
  chat.toolStream.take(data as Record<string, unknown>, typeof runId === 'string' ? runId : null);
}
