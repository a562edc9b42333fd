// A history answer put together with the thread on screen: the answer is the
// gateway's word for what it holds, but a send it never took stays with its
// error, what arrived while the answer was on its way stays unless the answer
// holds it, and the page's own copy of a message is replaced by the gateway's
// copy, matched by what both carry (role, text, images, send time), since the
// protocol does not promise to echo the send's key.
import { messageImages, messageKey, messageText, messageToolCalls, type ChatMessage } from './chat-message';

/**
 * How far apart the page's clock and the gateway's may stamp one send: a copy
 * stamped further away is another message with the same text.
 */
export const SAME_SEND_WINDOW_MS = 5 * 60_000;

export interface MergedThread {
  messages: ChatMessage[];
  /** Each message of the thread the answer held, with the answer's copy that replaced it. */
  copies: Map<ChatMessage, ChatMessage>;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, index) => item === b[index]);

/** A short fingerprint of an image's data URL: what a stored copy keeps of its images. */
export function imageDigest(dataUrl: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < dataUrl.length; index += 1) hash = Math.imul(hash ^ dataUrl.charCodeAt(index), 0x01000193);
  return `${dataUrl.length}:${(hash >>> 0).toString(16)}`;
}

// A stored copy (marked-copies.ts) carries its images' digests, not the images.
function sameImages(shown: ChatMessage, remote: ChatMessage): boolean {
  const digests = shown.imageDigests;
  if (Array.isArray(digests)) return sameList(digests as string[], messageImages(remote).map(imageDigest));
  return sameList(messageImages(shown), messageImages(remote));
}

export const closeInTime = (a: ChatMessage, b: ChatMessage) => typeof a.timestamp !== 'number' || typeof b.timestamp !== 'number'
  || Math.abs(a.timestamp - b.timestamp) <= SAME_SEND_WINDOW_MS;

/** Whether `remote`, a message of a history answer, is the gateway's copy of `shown`. */
export function sameMessage(shown: ChatMessage, remote: ChatMessage): boolean {
  if (shown.role !== remote.role) return false;
  if (!shown.pageCopy) {
    // Both came from the gateway: its id, else its own stamp, else the text.
    if (typeof shown.id === 'string' || typeof remote.id === 'string') return shown.id === remote.id;
    if (typeof shown.timestamp === 'number' || typeof remote.timestamp === 'number') {
      return shown.timestamp === remote.timestamp && messageText(shown) === messageText(remote);
    }
    return messageText(shown) === messageText(remote);
  }
  // A key both carry decides; the protocol promises neither.
  if (typeof shown.idempotencyKey === 'string' && typeof remote.idempotencyKey === 'string') return shown.idempotencyKey === remote.idempotencyKey;
  if (typeof shown.runId === 'string' && typeof remote.runId === 'string') return shown.runId === remote.runId;
  if (!closeInTime(shown, remote) || !sameImages(shown, remote)) return false;
  const text = messageText(shown).trim();
  const remoteText = messageText(remote).trim();
  // A stopped answer: the gateway may have kept what was streamed after the page's last delta.
  if (shown.role === 'assistant' && typeof shown.runId === 'string') return text !== '' && remoteText.startsWith(text) && messageToolCalls(remote).length === 0;
  return text === remoteText;
}

/**
 * The first message of `answered` not yet taken that is the gateway's copy of
 * `shown`: from `from` on (the thread's order), else anywhere (an event's
 * message appended out of the history's order). The page's copy of a stopped
 * answer, matched by the start of its text, is sought only after its
 * question's copy and before the next question: a later answer that merely
 * begins the same way is another answer.
 */
function findCopy(shown: ChatMessage, answered: readonly ChatMessage[], taken: ReadonlySet<number>, from: number): number {
  const matches = (index: number) => !taken.has(index) && sameMessage(shown, answered[index]);
  if (isStoppedCopy(shown) && from > 0) {
    for (let index = from; index < answered.length && answered[index].role !== 'user'; index += 1) if (matches(index)) return index;
    return -1;
  }
  for (let index = from; index < answered.length; index += 1) if (matches(index)) return index;
  for (let index = 0; index < from; index += 1) if (matches(index)) return index;
  return -1;
}

const isStoppedCopy = (message: ChatMessage) => message.pageCopy === true && message.role === 'assistant' && typeof message.runId === 'string';

/**
 * `answered` with what of `shown` must stay: unsent messages and their error
 * notes, the page's own notes (/help), the `pending` send (its run not over:
 * the gateway may not have written it down yet), and what was added since
 * `before` (when the load started) that the answer does not hold; each after
 * the message it followed on screen, or, when it followed none the answer
 * holds, by its time among the answer's messages. Everything else of `shown`
 * that the answer lacks is gone from the gateway.
 */
export function mergeHistory(answered: readonly ChatMessage[], shown: readonly ChatMessage[], before: ReadonlySet<ChatMessage>, pending: ChatMessage | null = null): MergedThread {
  const taken = new Set<number>();
  const copies = new Map<ChatMessage, ChatMessage>();
  const heldSends = new Set<string>();
  // Kept messages by the answered message they follow; those before any
  // held message go before the first one held, or last when none is.
  const kept = new Map<number, ChatMessage[]>();
  let leading: ChatMessage[] = [];
  let anchor = -1;
  for (const message of shown) {
    // A failed send the gateway took after all: its error note goes with it.
    if (typeof message.failedSend === 'string' && heldSends.has(message.failedSend)) continue;
    const index = message.local ? -1 : findCopy(message, answered, taken, anchor + 1);
    if (index >= 0) {
      if (anchor < 0 && leading.length > 0) kept.set(index - 1, [...(kept.get(index - 1) ?? []), ...leading]);
      leading = [];
      taken.add(index);
      anchor = Math.max(anchor, index);
      copies.set(message, answered[index]);
      if (typeof message.idempotencyKey === 'string') heldSends.add(message.idempotencyKey);
      continue;
    }
    // The page's own notes and unsent sends are nowhere else; what came during the load may not be in the answer yet.
    if (message.local || message.unsent || message === pending || !before.has(message)) {
      if (anchor < 0) leading.push(message);
      else kept.set(anchor, [...(kept.get(anchor) ?? []), message]);
    }
  }
  if (kept.size === 0 && leading.length === 0) return { messages: [...answered], copies };
  // Kept messages with nothing of the answer to follow (it holds none of the
  // thread: another gateway, another tab's questions since) stand where
  // their time puts them among its messages; the rest go last.
  let unplaced = leading;
  const messages = [...(kept.get(-1) ?? [])];
  answered.forEach((message, index) => {
    const earlier = unplaced.findIndex((item) => !happenedBefore(item, message));
    const before = earlier < 0 ? unplaced : unplaced.slice(0, earlier);
    unplaced = unplaced.slice(before.length);
    messages.push(...before, message, ...(kept.get(index) ?? []));
  });
  messages.push(...unplaced);
  return { messages, copies };
}

// Both stamped, `message` first (what the thread kept stays in its own order).
const happenedBefore = (message: ChatMessage, other: ChatMessage) => typeof message.timestamp === 'number' && typeof other.timestamp === 'number'
  && message.timestamp < other.timestamp;

/** The keys of `copies` as they were and as they are in `messages`: where marks on a page copy move. */
export function movedKeys(copies: ReadonlyMap<ChatMessage, ChatMessage>, messages: readonly ChatMessage[]): Map<string, string> {
  const moved = new Map<string, string>();
  if (copies.size === 0) return moved;
  const places = new Map(messages.map((message, index) => [message, index]));
  for (const [copy, remote] of copies) {
    if (!copy.pageCopy) continue;
    const from = messageKey(copy, -1);
    const to = messageKey(remote, places.get(remote) ?? -1);
    if (from !== to) moved.set(from, to);
  }
  return moved;
}

/**
 * Whether `messages` hold the gateway's `message` already (by its id or its
 * own stamp): an event that repeats what a history brought adds nothing.
 */
export function holdsMessage(messages: readonly ChatMessage[], message: ChatMessage): boolean {
  if (message.pageCopy || message.local || (typeof message.id !== 'string' && typeof message.timestamp !== 'number')) return false;
  return messages.some((held) => !held.pageCopy && !held.local && sameMessage(held, message));
}

/**
 * Whether the history shows the answer to the user message at `index` ended:
 * its last message after it is the assistant's, without a pending tool call.
 */
export function answerEnded(answered: readonly ChatMessage[], index: number): boolean {
  if (index < 0 || index >= answered.length - 1) return false;
  const last = answered[answered.length - 1];
  return last.role === 'assistant' && messageToolCalls(last).length === 0 && messageText(last).trim() !== '';
}
