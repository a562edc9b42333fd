// Pins and hidden marks on the page's own copies of messages (a send, a
// stopped answer) outlive those copies. A history load replaces a copy with
// the gateway's and its marks move along (history.ts); a reload of the page
// or a session switch drops the copy before that can happen. So what a
// marked copy showed is kept beside the marks, and the first history that
// holds the gateway's copy, found by the same match the merge uses, takes
// the marks over. Another tab of the page may still show the page copy: the
// move is kept too, so that its marks there are those of the gateway's copy
// (an unpin there takes the pin off the gateway's copy, not off a key no
// longer stored).
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_MARKED_COPIES_PREFIX } from '../../settings/storage-keys';
import { messageImages, messageKey, messageText, type ChatMessage } from './chat-message';
import type { ChatState } from './chat-state';
import { changeMarks, type MarkKind } from './local-marks';
import { SAME_SEND_WINDOW_MS, imageDigest, sameMessage } from './thread-merge';

/** A marked page copy: the key its marks are under, and what it showed; once its marks moved, the key they moved to. */
export interface MarkedCopy {
  key: string;
  copy: ChatMessage;
  movedTo?: string;
}

/** Enough moves to cover the page copies other tabs still show. */
const MOVES_KEPT = 50;

const storage = () => usableStorage('localStorage');
const storageKey = (sessionKey: string) => `${CHAT_MARKED_COPIES_PREFIX}${sessionKey}`;

export function readMarkedCopies(sessionKey: string): MarkedCopy[] {
  try {
    const value: unknown = JSON.parse(readItem(storage(), storageKey(sessionKey)) ?? '[]');
    return Array.isArray(value)
      ? value.filter((entry): entry is MarkedCopy => isPlainObject(entry) && typeof entry.key === 'string' && isPlainObject(entry.copy) && typeof entry.copy.role === 'string'
        && (entry.movedTo === undefined || typeof entry.movedTo === 'string'))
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
  const stored = readMarkedCopies(chat.sessionKey);
  // Its marks are the gateway's copy's now: the move stays.
  if (stored.some((entry) => entry.key === key && entry.movedTo !== undefined)) return;
  const marked = chat.pinned.has(key) || chat.hidden.has(key);
  const copies = stored.filter((entry) => entry.key !== key);
  const message = chat.messages.find((shown, index) => messageKey(shown, index) === key);
  if (marked && message?.pageCopy) copies.push({ key, copy: keptCopy(message) });
  writeMarkedCopies(chat.sessionKey, copies);
}

// The keys whose marks moved (a page copy's), each with the key they moved to.
function movesOf(sessionKey: string): Map<string, string> {
  return new Map(readMarkedCopies(sessionKey).flatMap((entry) => (entry.movedTo === undefined ? [] : [[entry.key, entry.movedTo] as const])));
}

// `keys` with the keys of the thread's page copies whose marks moved to one of them: such a copy shows its marks.
function withMovedFrom(chat: ChatState, keys: ReadonlySet<string>, moves: ReadonlyMap<string, string>): Set<string> {
  const all = new Set(keys);
  for (const [index, message] of chat.messages.entries()) {
    const key = messageKey(message, index);
    const to = message.pageCopy ? moves.get(key) : undefined;
    if (to !== undefined && keys.has(to)) all.add(key);
  }
  return all;
}

/**
 * Writes this tab's change of marks from `before` to `after`, the key of a
 * page copy whose marks moved standing for the key they moved to (taking
 * either off takes the mark off both); answers the marks as now stored (see
 * changeMarks).
 */
export function changeMarkSet(chat: ChatState, kind: MarkKind, before: ReadonlySet<string>, after: ReadonlySet<string>): Set<string> {
  const moves = movesOf(chat.sessionKey);
  const to = (key: string) => moves.get(key) ?? key;
  const removed = new Set([...before].filter((key) => !after.has(key)).map(to));
  const added = [...after].filter((key) => !before.has(key)).map(to);
  const storedBefore = new Set([...before].map(to));
  const storedAfter = new Set([...[...storedBefore].filter((key) => !removed.has(key)), ...added]);
  return withMovedFrom(chat, changeMarks(kind, chat.sessionKey, storedBefore, storedAfter), moves);
}

/** Moves the marks of the current session from the keys of `moved` to their new keys. */
export function moveMarks(chat: ChatState, moved: ReadonlyMap<string, string>): void {
  if (moved.size === 0) return;
  const move = (kind: MarkKind, keys: Set<string>): Set<string> => {
    if (![...moved.keys()].some((key) => keys.has(key))) return keys;
    return withMovedFrom(chat, changeMarks(kind, chat.sessionKey, keys, new Set([...keys].map((key) => moved.get(key) ?? key))), movesOf(chat.sessionKey));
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
  const moves: MarkedCopy[] = [];
  const stored = readMarkedCopies(chat.sessionKey);
  for (const entry of stored) {
    if (entry.movedTo !== undefined) {
      moves.push(entry);
      continue;
    }
    if (pageCopies.has(entry.key)) {
      kept.push(entry);
      continue;
    }
    // The gateway's copy carries the page's key: the marks are on it already.
    if (keys.has(entry.key)) continue;
    const index = chat.messages.findIndex((message) => !message.pageCopy && !message.local && sameMessage(entry.copy, message));
    if (index >= 0) {
      const movedTo = messageKey(chat.messages[index], index);
      moved.set(entry.key, movedTo);
      moves.push({ ...entry, movedTo });
    } else if (typeof entry.copy.timestamp !== 'number' || now - entry.copy.timestamp <= SAME_SEND_WINDOW_MS) kept.push(entry);
  }
  if (moved.size > 0 || kept.length + moves.length !== stored.length) writeMarkedCopies(chat.sessionKey, [...kept, ...moves.slice(-MOVES_KEPT)]);
  moveMarks(chat, moved);
  if (!complete) return;
  const waiting = new Set(kept.map((entry) => entry.key));
  const movedTo = movesOf(chat.sessionKey);
  const held = (key: string) => keys.has(key) || waiting.has(key) || keys.has(movedTo.get(key) ?? key);
  for (const kind of ['pinned', 'deleted'] as const) {
    const marks = kind === 'pinned' ? chat.pinned : chat.hidden;
    if ([...marks].every(held)) continue;
    const next = changeMarkSet(chat, kind, marks, new Set([...marks].filter(held)));
    if (kind === 'pinned') chat.pinned = next;
    else chat.hidden = next;
  }
}

/** How many messages of the thread are hidden here. */
export function hiddenInThread(chat: ChatState): number {
  if (chat.hidden.size === 0) return 0;
  return chat.messages.reduce((count, message, index) => count + (chat.hidden.has(messageKey(message, index)) ? 1 : 0), 0);
}
