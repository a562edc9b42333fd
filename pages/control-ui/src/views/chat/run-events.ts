// The gateway's events for the chat: "chat" events carry a run's streamed
// text and its end (final, aborted, error); "agent" events carry its tool
// calls, which go to the tool stream. Events of other sessions are ignored.
import { asChatMessage, messageText, messageToolCalls, streamedAnswer } from './chat-message';
import type { ChatState } from './chat-state';
import { toolCallMessages } from './run-tools';
import { abort, sendNextQueued, showNotConnected } from './send-queue';

/** A run's error when its event names none. */
export const CHAT_ERROR_TEXT = 'chat error';
/** How long an acknowledged abort waits for its "aborted" event before the run ends here. */
export const ABORT_SETTLE_MS = 3_000;
// Enough ended runs to know a repeated end when it comes.
const ENDED_RUNS_KEPT = 100;

// The runs whose end each chat has applied: a final delivered again (a
// resend after a reconnect) is not another answer.
const endedRuns = new WeakMap<ChatState, string[]>();

/** Notes that run `runId` ended (also where the page learnt it from a history): its end is not applied again. */
export function markEnded(chat: ChatState, runId: string): void {
  const ended = endedRuns.get(chat) ?? [];
  ended.push(runId);
  if (ended.length > ENDED_RUNS_KEPT) ended.shift();
  endedRuns.set(chat, ended);
}

const hasEnded = (chat: ChatState, runId: string) => endedRuns.get(chat)?.includes(runId) === true;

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
  if (event.sessionKey !== chat.sessionKey) return;
  const runId = typeof event.runId === 'string' ? event.runId : null;
  const message = asChatMessage(event.message);
  if (runId !== null && hasEnded(chat, runId)) return;
  if (runId !== null && runId !== chat.runId) {
    // Another run of this session (another client, a scheduled job): only its answer counts.
    if (event.state === 'final' && message) {
      chat.append(message);
      markEnded(chat, runId);
    }
    chat.host.requestUpdate();
    return;
  }
  if (chat.runId === null) return;
  // Events of the run: the gateway took its send, whatever becomes of the acknowledgement.
  if (chat.sendInFlight === chat.runId) chat.takenSends.add(chat.runId);
  switch (event.state) {
    case 'delta':
      if (message) chat.stream = messageText(message);
      renderStreamNextFrame(chat);
      return;
    case 'final':
      if (!message || messageToolCalls(message).length === 0) keepToolCalls(chat);
      if (message) chat.append(message);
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

// A stopped run keeps what it streamed.
function endStoppedRun(chat: ChatState): void {
  keepToolCalls(chat);
  if (chat.stream) chat.append(streamedAnswer(chat.stream, chat.runId!));
  endRun(chat);
}

/**
 * Stops the run. A gateway that acknowledges the abort but sends no
 * "aborted" event would leave the chat busy for good: the run ends here
 * after ABORT_SETTLE_MS unless its end came meanwhile.
 */
export async function stopRun(chat: ChatState): Promise<void> {
  if (!chat.client()) {
    showNotConnected(chat);
    return;
  }
  const runId = chat.runId;
  if (!(await abort(chat)) || runId === null) return;
  setTimeout(() => {
    if (chat.runId !== runId) return;
    endStoppedRun(chat);
    chat.host.requestUpdate();
    sendNextQueued(chat);
  }, ABORT_SETTLE_MS);
}

/** An "agent" event: tool calls of this session go to the tool stream. */
export function handleAgentEvent(chat: ChatState, payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const { sessionKey, stream, data, runId } = payload as Record<string, unknown>;
  if (typeof sessionKey === 'string' && sessionKey !== chat.sessionKey) return;
  if (stream !== 'tool' || typeof data !== 'object' || data === null) return;
  chat.toolStream.take(data as Record<string, unknown>, typeof runId === 'string' ? runId : null);
}
