// The gateway's events for the chat: "chat" events carry a run's streamed
// text and its end (final, aborted, error); "agent" events carry its tool
// calls, which go to the tool stream. Events of other sessions are ignored.
import { asChatMessage, messageText, streamedAnswer } from './chat-message';
import type { ChatState } from './chat-state';
import { sendNextQueued } from './send-queue';

/** A run's error when its event names none. */
export const CHAT_ERROR_TEXT = 'chat error';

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
  if (runId !== null && runId !== chat.runId) {
    // Another run of this session (another client, a scheduled job): only its answer counts.
    if (event.state === 'final' && message) chat.append(message);
    chat.host.requestUpdate();
    return;
  }
  if (chat.runId === null) return;
  switch (event.state) {
    case 'delta':
      if (message) chat.stream = messageText(message);
      break;
    case 'final':
      if (message) chat.append(message);
      else if (chat.stream) chat.append(streamedAnswer(chat.stream, chat.runId));
      chat.finishRun();
      break;
    case 'aborted':
      if (chat.stream) chat.append(streamedAnswer(chat.stream, chat.runId));
      chat.finishRun();
      break;
    case 'error':
      chat.finishRun();
      chat.lastError = typeof event.errorMessage === 'string' && event.errorMessage !== '' ? event.errorMessage : CHAT_ERROR_TEXT;
      break;
    default:
      return;
  }
  chat.host.requestUpdate();
  if (chat.runId === null) sendNextQueued(chat);
}

/** An "agent" event: tool calls of this session go to the tool stream. */
export function handleAgentEvent(chat: ChatState, payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const { sessionKey, stream, data, runId } = payload as Record<string, unknown>;
  if (typeof sessionKey === 'string' && sessionKey !== chat.sessionKey) return;
  if (stream !== 'tool' || typeof data !== 'object' || data === null) return;
  chat.toolStream.take(data as Record<string, unknown>, typeof runId === 'string' ? runId : null);
}
