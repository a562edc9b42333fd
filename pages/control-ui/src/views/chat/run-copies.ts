// Where a run's answer already shows in the thread before its final: the
// page's copy of what streamed (it names the run), or the gateway's copy of
// the answer so far that a history brought (a gateway may store it while the
// run streams). A gateway copy is taken for the run's only when it follows
// the run's question, found by the send's key or by the page's own copy of
// that send; an earlier answer whose text the new one merely starts with is
// another answer.
import { messageText, type ChatMessage } from './chat-message';
import type { ChatState } from './chat-state';
import { sameMessage } from './thread-merge';

/** The place of run `runId`'s question in the thread, or -1 when the page cannot tell which it is. */
export function questionIndex(chat: ChatState, runId: string): number {
  const sent = chat.sentCopies.get(runId);
  for (let index = chat.messages.length - 1; index >= 0; index -= 1) {
    const message = chat.messages[index];
    if (message.role !== 'user' || message.local) continue;
    if (message.idempotencyKey === runId) return index;
    if (sent && typeof message.idempotencyKey !== 'string' && !message.pageCopy && sameMessage(sent, message)) return index;
  }
  return -1;
}

const startsWithCopy = (text: string, copy: ChatMessage) => {
  const shown = messageText(copy).trim();
  return shown !== '' && text.trim().startsWith(shown);
};

/**
 * The places of the copies of run `runId`'s answer so far that `text` (its
 * newest delta or its final) goes on from: those that name the run, and the
 * gateway's answers between the run's question and the next question.
 */
export function partialCopies(chat: ChatState, runId: string, text: string): number[] {
  const places: number[] = [];
  chat.messages.forEach((message, index) => {
    if (message.role === 'assistant' && !message.local && message.runId === runId) places.push(index);
  });
  const question = questionIndex(chat, runId);
  if (question < 0) return places;
  for (let index = question + 1; index < chat.messages.length; index += 1) {
    const message = chat.messages[index];
    if (message.local) continue;
    if (message.role === 'user') break;
    if (message.role === 'assistant' && !message.pageCopy && typeof message.runId !== 'string' && startsWithCopy(text, message)) places.push(index);
  }
  return places;
}

/**
 * Whether the thread ends in a gateway answer that `text` goes on from while
 * the page cannot tell whose it is (the question unknown): only the
 * gateway's history can say whether it was the answer so far.
 */
export function endsInUnplacedCopy(chat: ChatState, text: string): boolean {
  const last = [...chat.messages].reverse().find((message) => !message.local);
  return last !== undefined && last.role === 'assistant' && !last.pageCopy && startsWithCopy(text, last);
}

// The finals placed in the thread, by their run: a history that was on its
// way while one came may still hold that run's answer so far.
const finalRuns = new WeakMap<ChatMessage, string>();

/** `final`, now in the thread, is run `runId`'s final. */
export function noteFinal(final: ChatMessage, runId: string): void {
  finalRuns.set(final, runId);
}

/**
 * A history answered before a run's final came holds the run's answer so
 * far beside that final: the copy goes, the final stays. The merge puts the
 * copy before the final, or after it when the thread held the run's
 * question (the final then follows the question it came after).
 */
export function dropStaleCopiesOfFinals(chat: ChatState): void {
  const gone = new Set<number>();
  chat.messages.forEach((message, place) => {
    const runId = finalRuns.get(message);
    if (runId === undefined) return;
    for (const index of partialCopies(chat, runId, messageText(message))) if (index !== place) gone.add(index);
  });
  if (gone.size > 0) chat.messages = chat.messages.filter((_, index) => !gone.has(index));
}
