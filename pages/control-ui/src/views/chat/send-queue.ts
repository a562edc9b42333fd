// Sending: a message goes out as `chat.send`; while a run is busy it waits in
// the queue, which is sent one message at a time as runs end. What the
// composer's send does first (stop words, local commands) is in submit.ts.
import { NOT_CONNECTED_TEXT } from '../../gateway/client';
import { gatewayErrorText, requestErrorDetailCode } from '../../gateway/errors';
import { chatAbort, chatSend, health } from '../../gateway/methods';
import { randomUuid } from '../../gateway/uuid';
import { isPlainObject } from '../../settings/browser-storage';
import { errorText } from '../view-controller';
import { leaveRun, userCopy, type ChatState, type ImageAttachment } from './chat-state';
import { hasEnded } from './ended-runs';
import { withTimeout } from './timeout';

export const SEND_TIMEOUT_MS = 30_000;
export const SEND_TIMEOUT_TEXT = '请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';
export { SEND_ERROR_PREFIX } from './chat-state';

/** The text shown for a failed send or abort. */
export function chatErrorText(error: unknown): string {
  return gatewayErrorText(errorText(error), requestErrorDetailCode(error));
}

/**
 * How long a held send's queue waits after the gateway answered the check
 * asked at the send's time-out, before it takes the send as not taken. The
 * protocol orders no answer after another request's handling: a gateway
 * that acknowledges a send only after other work of its own (woken from a
 * pause with both requests waiting) may answer the check first. Only the
 * send's own answer or its events say for sure, and a gateway without a
 * model never gives either, so the check stays, given this while.
 */
export const SEND_SETTLE_MS = 5_000;

/**
 * How long Stop waits for the gateway to answer `chat.abort`. Shorter than a
 * send's wait: the gateway answers an abort itself, without asking a model,
 * and a user who pressed Stop is waiting on the page.
 */
export const ABORT_TIMEOUT_MS = 10_000;
/** What an abort's wait rejects with when the gateway does not answer in time. */
export const ABORT_UNANSWERED = 'abort unanswered';

/**
 * Sends a message taken from the composer; a busy run queues it. A message
 * sent again (unsent after a time-out or a drop) keeps its send's
 * `idempotencyKey`: a gateway that took it already runs nothing new.
 */
export async function sendOrQueue(chat: ChatState, trimmed: string, attachments: ImageAttachment[], idempotencyKey?: string, beforeQueue = false): Promise<void> {
  // Behind a busy run, or behind what is still queued (a reconnect ended the
  // run before the queue went out): nothing overtakes a queued message, but
  // the send they waited behind (`beforeQueue`), sent again.
  if (chat.busy || (chat.queue.length > 0 && !beforeQueue)) {
    chat.queue = [...chat.queue, { id: randomUuid(), text: trimmed, attachments, waitsForRunId: awaitedSend(chat), ...(idempotencyKey ? { idempotencyKey, sessionKey: chat.sessionKey } : {}) }];
    chat.host.requestUpdate();
    sendNextQueued(chat);
    return;
  }
  await sendNow(chat, trimmed, attachments, idempotencyKey);
}

// The images' bytes: their data URLs without the "data:...;base64," head.
const imagesOf = (attachments: readonly ImageAttachment[]) => attachments.map((image) => ({ mimeType: image.mimeType, data: image.dataUrl.slice(image.dataUrl.indexOf(',') + 1) }));

async function sendNow(chat: ChatState, text: string, attachments: ImageAttachment[], idempotencyKey?: string): Promise<void> {
  const client = chat.client();
  if (!client) {
    showNotConnected(chat);
    return;
  }
  const runId = idempotencyKey ?? randomUuid();
  // Its answer may come after a switch of session: it changes what is kept of this one.
  const { work, sessionKey } = chat;
  const copy = userCopy(text, attachments, runId, sessionKey);
  const now = copy.timestamp as number;
  const images = imagesOf(attachments);
  chat.messages = [...chat.messages, copy];
  chat.rememberSend(copy);
  chat.runId = runId;
  chat.runMessage = copy;
  chat.stream = null;
  chat.streamStartedAt = now;
  chat.sendInFlight = runId;
  chat.lastError = null;
  chat.followNewest = true;
  chat.host.requestUpdate();
  const sent = chatSend(client, {
    sessionKey,
    message: text,
    deliver: false,
    idempotencyKey: runId,
    attachments: images.map((image) => ({ type: 'image' as const, mimeType: image.mimeType, content: image.data })),
  });
  try {
    await withTimeout(sent, SEND_TIMEOUT_MS, SEND_TIMEOUT_TEXT);
    const here = chat.sessionKey === sessionKey;
    // Stopped before the gateway had the run to stop: it has it now.
    if (work.stopWhenAcknowledged === runId && work.runId === runId) {
      if (here) chat.stopAgain();
      else void abort(chat, runId, sessionKey);
    }
    // Sent again with a key the gateway may have answered already: it says so only by its events.
    if (idempotencyKey !== undefined && work.runId === runId) {
      if (here) chat.afterResendAcknowledged();
      else work.onReturn ??= 'confirm';
    }
  } catch (error) {
    const shown = chatErrorText(error);
    const taken = chat.takenSends.has(runId);
    // Unanswered on a connection still open: the gateway may run it yet, so the queue holds until its answer.
    const unanswered = error instanceof Error && error.message === SEND_TIMEOUT_TEXT && chat.client() === client;
    if (unanswered && !taken) {
      work.sendUnconfirmed = runId;
      work.sendUnconfirmedRequest = sent;
      // A gateway that answers a later request but not the send is awake and did not take it
      // (no model to run it with): nothing to wait for. A paused one answers neither until it wakes.
      // Woken, it may answer the check before the send whose handling waits on other work (see
      // SEND_SETTLE_MS): the send's answer or events within that while still hold the queue.
      void health(client).then(() => setTimeout(() => releaseSend(chat, sessionKey, runId, sent), SEND_SETTLE_MS), () => {});
    }
    sent.then(() => lateAcknowledgement(chat, sessionKey, runId, idempotencyKey), () => releaseSend(chat, sessionKey, runId, sent));
    // The gateway never took it: it stays, with its error, wherever the user went meanwhile.
    // (Only the acknowledgement lost: the run goes on as an acknowledged one.)
    if (!taken) chat.markUnsent(copy, shown);
    // A run that ended or was replaced meanwhile keeps its own outcome.
    if (work.runId === runId && !taken) {
      if (chat.sessionKey === sessionKey) {
        chat.endRun();
        chat.lastError = shown;
      } else leaveRun(work);
    }
  } finally {
    if (work.stopWhenAcknowledged === runId) work.stopWhenAcknowledged = null;
    chat.takenSends.delete(runId);
    if (work.sendInFlight === runId) work.sendInFlight = null;
    chat.host.requestUpdate();
  }
  if (chat.runId === null) sendNextQueued(chat);
}

/**
 * The gateway acknowledged send `runId` of session `sessionKey` after its
 * time-out: it is no longer unsent. The send that held the queue is the
 * session's run again (unless its final came already, or another run is
 * busy there) and the queue waits for its end.
 */
function lateAcknowledgement(chat: ChatState, sessionKey: string, runId: string, idempotencyKey: string | undefined): void {
  const work = chat.workOf(sessionKey);
  const held = work.sendUnconfirmed === runId;
  if (held) work.sendUnconfirmed = null;
  const copy = chat.sendTaken(runId);
  stopIfStoppedWhileHeld(chat, runId, sessionKey);
  if (!held) return;
  if (chat.sessionKey !== sessionKey) {
    // The user is elsewhere: the run shows when they come back.
    if (hasEnded(chat, runId) || work.runId !== null || work.sendInFlight !== null) return;
    work.runId = runId;
    work.runMessage = chat.sentCopies.get(runId) ?? null;
    if (idempotencyKey !== undefined) work.onReturn ??= 'confirm';
    return;
  }
  // Dismissed or taken back into the composer meanwhile, it runs all the same: its question is the page's copy.
  const question = copy ?? chat.sentCopies.get(runId) ?? null;
  if (question !== null && !hasEnded(chat, runId) && chat.runAgain(runId, question)) {
    // Sent again with a key the gateway may have answered already: it says so only by its events.
    if (idempotencyKey !== undefined) chat.afterResendAcknowledged();
  }
  chat.host.requestUpdate();
  sendNextQueued(chat);
}

/**
 * The held send's request `sent` failed (the gateway refused it, or the connection
 * closed and the reconnect's rules take over), or for a send a reload cut from
 * its request (`sent` null) no word of it came: nothing of it holds the queue.
 */
export function releaseSend(chat: ChatState, sessionKey: string, runId: string, sent: Promise<unknown> | null): void {
  const work = chat.workOf(sessionKey);
  if (work.sendUnconfirmed !== runId || work.sendUnconfirmedRequest !== sent) return;
  work.sendUnconfirmed = null;
  work.sendUnconfirmedRequest = null;
  chat.host.requestUpdate();
  if (chat.client()) sendNextQueued(chat);
}

/**
 * What the gateway answered to a stop: it stopped the run, or it runs
 * nothing of that name (its answer says it aborted nothing); false when it
 * refused or there was no connection.
 */
export type AbortAnswer = 'stopped' | 'notRunning' | false;

/**
 * Send `runId`, which the user stopped while it was held, shows the gateway
 * took it after all (its late acknowledgement, its events): it is stopped
 * again, once.
 */
export function stopIfStoppedWhileHeld(chat: ChatState, runId: string, sessionKey = chat.sessionKey): void {
  const work = chat.workOf(sessionKey);
  if (work.stopWhenTaken !== runId) return;
  work.stopWhenTaken = null;
  void abort(chat, runId, sessionKey);
}

/** Stops run `runId` (the current one) of `sessionKey` (the one shown): `chat.abort` with the run when one is known. */
export async function abort(chat: ChatState, runId = chat.runId, sessionKey = chat.sessionKey): Promise<AbortAnswer> {
  const client = chat.client();
  if (!client) return false;
  try {
    const answer = await chatAbort(client, runId ? { sessionKey, runId } : { sessionKey });
    return isPlainObject(answer) && answer.aborted === false ? 'notRunning' : 'stopped';
  } catch (error) {
    // A failure of a stop in a session the user left shows nowhere here.
    if (chat.sessionKey !== sessionKey) return false;
    chat.lastError = chatErrorText(error);
    chat.host.requestUpdate();
    return false;
  }
}

export function showNotConnected(chat: ChatState): void {
  chat.lastError = NOT_CONNECTED_TEXT;
  chat.host.requestUpdate();
}

/**
 * Sends the first queued message when no run is busy. Without a connection
 * it stays queued (and shown): it leaves the queue only with its send.
 */
export function sendNextQueued(chat: ChatState): void {
  if (chat.busy || chat.queue.length === 0) return;
  if (!chat.client()) {
    showNotConnected(chat);
    return;
  }
  // A message sent again whose run has ended meanwhile (its late final came): the gateway has its answer.
  chat.queue = chat.queue.filter((item) => item.idempotencyKey === undefined || !hasEnded(chat, item.idempotencyKey));
  if (chat.queue.length === 0) {
    chat.host.requestUpdate();
    return;
  }
  const [next, ...rest] = chat.queue;
  chat.queue = rest;
  void sendNow(chat, next.text, next.attachments, next.idempotencyKey);
}

export function removeQueued(chat: ChatState, id: string): void {
  chat.queue = chat.queue.filter((item) => item.id !== id);
  chat.host.requestUpdate();
}

// The send the queue waits for: the current run's, or the one whose acknowledgement timed out while unanswered.
const awaitedSend = (chat: ChatState) => chat.runId ?? chat.sendUnconfirmed;

/**
 * A sequence gap: the messages waiting for the current run leave the queue
 * (whether that run ended is unknown) and go back into the composer, so
 * that none is sent unseen and none is lost.
 */
export function dropQueuedOfCurrentRun(chat: ChatState): void {
  const awaited = awaitedSend(chat);
  if (awaited === null) return;
  chat.returnToComposer(chat.queue.filter((item) => item.waitsForRunId === awaited));
  chat.host.requestUpdate();
}
