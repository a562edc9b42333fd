// Pins and hidden marks on the page's own copies of messages (a send, a
// stopped answer) outlive those copies. A history load replaces a copy with
// the gateway's and its marks move along (history.ts); a reload of the page
// or a session switch drops the copy before that can happen. So what a
// marked copy showed is kept beside the marks, and the first history that
// holds the gateway's copy, found by the same match the merge uses, takes
// the marks over.
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_MARKED_COPIES_PREFIX } from '../../settings/storage-keys';
import { messageImages, messageKey, messageText, type ChatMessage } from './chat-message';
import type { ChatState } from './chat-state';
import { changeMarks, type MarkKind } from './local-marks';
import { SAME_SEND_WINDOW_MS, imageDigest, sameMessage } from './thread-merge';

/** A marked page copy: the key its marks are under, and what it showed. */
export interface MarkedCopy {
  key: string;
  copy: ChatMessage;
}

const storage = () => usableStorage('localStorage');
const storageKey = (sessionKey: string) => `${CHAT_MARKED_COPIES_PREFIX}${sessionKey}`;

export function readMarkedCopies(sessionKey: string): MarkedCopy[] {
  try {
    const value: unknown = JSON.parse(readItem(storage(), storageKey(sessionKey)) ?? '[]');
    return Array.isArray(value)
      ? value.filter((entry): entry is MarkedCopy => isPlainObject(entry) && typeof entry.key === 'string' && isPlainObject(entry.copy) && typeof entry.copy.role === 'string')
      : [];
  } catch {
    return [];
  }
}

function writeMarkedCopies(sessionKey: string, copies: readonly MarkedCopy[]): void {
  if (copies.length === 0) removeItem(storage(), storageKey(sessionKey));
  else writeItem(storage(), storageKey(sessionKey), JSON.stringify(copies));
}

/** What is kept of page copy `message`: what the match needs, its images as digests. */
function keptCopy(message: ChatMessage): ChatMessage {
  const copy: ChatMessage = { role: message.role, content: [{ type: 'text', text: messageText(message) }], pageCopy: true, imageDigests: messageImages(message).map(imageDigest) };
  if (typeof message.timestamp === 'number') copy.timestamp = message.timestamp;
  if (typeof message.idempotencyKey === 'string') copy.idempotencyKey = message.idempotencyKey;
  if (typeof message.runId === 'string') copy.runId = message.runId;
  return copy;
}

/**
 * After a mark on `key` changed: a marked page copy is kept, and one no
 * longer marked is forgotten.
 */
export function noteMarkChange(chat: ChatState, key: string): void {
  const marked = chat.pinned.has(key) || chat.hidden.has(key);
  const copies = readMarkedCopies(chat.sessionKey).filter((entry) => entry.key !== key);
  const message = chat.messages.find((shown, index) => messageKey(shown, index) === key);
  if (marked && message?.pageCopy) copies.push({ key, copy: keptCopy(message) });
  writeMarkedCopies(chat.sessionKey, copies);
}

/** Moves the marks of the current session from the keys of `moved` to their new keys. */
export function moveMarks(chat: ChatState, moved: ReadonlyMap<string, string>): void {
  if (moved.size === 0) return;
  const move = (kind: MarkKind, keys: Set<string>): Set<string> => {
    if (![...moved.keys()].some((key) => keys.has(key))) return keys;
    return changeMarks(kind, chat.sessionKey, keys, new Set([...keys].map((key) => moved.get(key) ?? key)));
  };
  chat.pinned = move('pinned', chat.pinned);
  chat.hidden = move('deleted', chat.hidden);
  if (chat.pendingHide !== null) chat.pendingHide = moved.get(chat.pendingHide) ?? chat.pendingHide;
}

/**
 * After a history load merged into the thread: the marks of page copies the
 * thread no longer holds go to the gateway's copies of them; and when the
 * answer held the whole session (`complete`), marks of messages it does
 * not hold are gone with them. Spared: a copy the gateway may not have
 * written down yet (sent within the match's time window), and, with an
 * answer cut at its limit, every key (its message may be older).
 */
export function settleMarks(chat: ChatState, complete: boolean, now = Date.now()): void {
  const keys = new Set(chat.messages.map((message, index) => messageKey(message, index)));
  const pageCopies = new Set(chat.messages.flatMap((message, index) => (message.pageCopy ? [messageKey(message, index)] : [])));
  const moved = new Map<string, string>();
  const kept: MarkedCopy[] = [];
  const stored = readMarkedCopies(chat.sessionKey);
  for (const entry of stored) {
    if (pageCopies.has(entry.key)) {
      kept.push(entry);
      continue;
    }
    // The gateway's copy carries the page's key: the marks are on it already.
    if (keys.has(entry.key)) continue;
    const index = chat.messages.findIndex((message) => !message.pageCopy && !message.local && sameMessage(entry.copy, message));
    if (index >= 0) moved.set(entry.key, messageKey(chat.messages[index], index));
    else if (typeof entry.copy.timestamp !== 'number' || now - entry.copy.timestamp <= SAME_SEND_WINDOW_MS) kept.push(entry);
  }
  if (kept.length !== stored.length) writeMarkedCopies(chat.sessionKey, kept);
  moveMarks(chat, moved);
  if (!complete) return;
  const waiting = new Set(kept.map((entry) => entry.key));
  const held = (key: string) => keys.has(key) || waiting.has(key);
  for (const kind of ['pinned', 'deleted'] as const) {
    const marks = kind === 'pinned' ? chat.pinned : chat.hidden;
    if ([...marks].every(held)) continue;
    const next = changeMarks(kind, chat.sessionKey, marks, new Set([...marks].filter(held)));
    if (kind === 'pinned') chat.pinned = next;
    else chat.hidden = next;
  }
}

/** How many messages of the thread are hidden here. */
export function hiddenInThread(chat: ChatState): number {
  if (chat.hidden.size === 0) return 0;
  return chat.messages.reduce((count, message, index) => count + (chat.hidden.has(messageKey(message, index)) ? 1 : 0), 0);
}
