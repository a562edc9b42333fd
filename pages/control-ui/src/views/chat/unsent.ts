// A send the gateway never took stays in the thread with its error until the
// user sends it again, takes it back into the composer or dismisses it.
import { randomUuid } from '../../gateway/uuid';
import { messageText, type ChatMessage } from './chat-message';
import type { ChatState, ImageAttachment } from './chat-state';
import { sendOrQueue, showNotConnected } from './send-queue';

function findUnsent(chat: ChatState, key: string): ChatMessage | null {
  return chat.messages.find((message) => message.unsent && message.idempotencyKey === key) ?? null;
}

/** The message's images as the composer holds them. */
function attachmentsOf(message: ChatMessage): ImageAttachment[] {
  const parts = Array.isArray(message.content) ? message.content as Record<string, unknown>[] : [];
  return parts
    .filter((part) => part?.type === 'image' && typeof part.mimeType === 'string' && typeof part.data === 'string')
    .map((part) => ({ id: randomUuid(), mimeType: part.mimeType as string, dataUrl: `data:${part.mimeType as string};base64,${part.data as string}` }));
}

/** Takes the unsent message `key` and its error note out of the thread; the error shown for it goes too. */
function takeOut(chat: ChatState, key: string): void {
  if (chat.lastError !== null && chat.lastError === chat.sendErrors.get(key)) chat.lastError = null;
  chat.messages = chat.messages.filter((message) => !(message.unsent && message.idempotencyKey === key) && message.failedSend !== key);
  chat.saveUnsent();
  chat.host.requestUpdate();
}

/**
 * Its send whose acknowledgement timed out no longer holds the queue: the
 * user sends it again (under its key, before the queue). Answers whether it
 * held the queue.
 */
function releaseHeld(chat: ChatState, key: string): boolean {
  if (chat.sendUnconfirmed !== key) return false;
  chat.sendUnconfirmed = null;
  return true;
}

/**
 * Sends it again (behind a busy run, queued); without a connection it stays
 * as it is. The send that held the queue goes again before what waits there.
 */
export async function resendUnsent(chat: ChatState, key: string): Promise<void> {
  const message = findUnsent(chat, key);
  if (!message) return;
  const held = chat.sendUnconfirmed === key;
  if ((held || (!chat.busy && chat.queue.length === 0)) && !chat.client()) {
    showNotConnected(chat);
    return;
  }
  releaseHeld(chat, key);
  // Sent again: a stop asked while its first send was held no longer holds.
  if (chat.stopWhenTaken === key) chat.stopWhenTaken = null;
  takeOut(chat, key);
  // The same key: a gateway that took the first send after all runs nothing new.
  await sendOrQueue(chat, messageText(message), attachmentsOf(message), key, held);
}

/** Puts its text and images back into the composer, before what is typed there. */
export function editUnsent(chat: ChatState, key: string): void {
  const message = findUnsent(chat, key);
  if (!message) return;
  takeOut(chat, key);
  const text = messageText(message);
  const images = attachmentsOf(message);
  chat.message = [text, chat.message].filter((part) => part.trim() !== '').join('\n\n');
  chat.attachments = [...images, ...chat.attachments];
  // Should the gateway take its send after all, it leaves the composer: sent from there it would be answered twice.
  const { unsent: _unsent, ...copy } = message;
  chat.sendsInComposer.set(key, { copy, text, attachmentIds: images.map((image) => image.id) });
}

/**
 * Takes it out of the thread. A send still held stays held: the gateway may
 * yet run it, and what is sent meanwhile waits (one run at a time); Stop
 * stops it.
 */
export function dismissUnsent(chat: ChatState, key: string): void {
  if (!findUnsent(chat, key)) return;
  takeOut(chat, key);
}
