// Sends the gateway never took outlive a reload of the page, the usual answer
// to a flaky connection: kept in the tab's session storage (gone with the
// window, never written to disk by the page), read back once per page.
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_UNSENT_KEY } from '../../settings/storage-keys';
import type { ChatMessage } from './chat-message';

const storage = () => usableStorage('sessionStorage');

/** An unsent message or its error note, with the session it belongs to. */
export const isUnsentEntry = (message: ChatMessage) => message.unsent === true || typeof message.failedSend === 'string';

const storedEntry = (value: unknown): value is ChatMessage => isPlainObject(value) && typeof value.role === 'string'
  && typeof value.sessionKey === 'string' && isUnsentEntry(value as ChatMessage);

let read = false;

/** What an earlier page of this tab left unsent; only the first call of a page answers it. */
export function takeStoredUnsent(): ChatMessage[] {
  if (read) return [];
  read = true;
  try {
    const value: unknown = JSON.parse(readItem(storage(), CHAT_UNSENT_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter(storedEntry) : [];
  } catch {
    return [];
  }
}

/** Keeps `messages` (every session's unsent messages and notes) for a reload; too big for the storage, they stay in the page only. */
export function storeUnsent(messages: readonly ChatMessage[]): void {
  if (messages.length === 0) removeItem(storage(), CHAT_UNSENT_KEY);
  // A list that does not fit goes, rather than one that brings back what was sent since.
  else if (!writeItem(storage(), CHAT_UNSENT_KEY, JSON.stringify(messages))) removeItem(storage(), CHAT_UNSENT_KEY);
}
