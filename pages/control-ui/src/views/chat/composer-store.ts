// What the composer holds outlives a reload of the page, as unsent messages
// do (unsent-store.ts): the draft, its images and the messages queued behind
// a run, kept per chat session in the tab's session storage when the page
// goes. They come back into the composer when their session is shown next,
// queued messages before the draft: whether the run they waited for ended is
// unknown after a reload, so none is sent unseen. A queued message that is a
// send made again (it has its first send's key, which the gateway may hold)
// comes back as the unsent message it was, with Resend and its key: sent
// from the composer it would get a new key, and the model could answer twice.
// So does a held send the user took back into the composer and left as it was.
import { isPlainObject, readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_COMPOSER_KEY } from '../../settings/storage-keys';
import { randomUuid } from '../../gateway/uuid';
import type { ChatMessage } from './chat-message';
import type { ChatState, ImageAttachment } from './chat-state';

interface StoredImage {
  mimeType: string;
  dataUrl: string;
}

interface StoredComposer {
  text: string;
  attachments: StoredImage[];
  queued: { text: string; attachments: StoredImage[] }[];
}

const storage = () => usableStorage('sessionStorage');

const texts = (value: unknown): string => (typeof value === 'string' ? value : '');

function images(value: unknown): StoredImage[] {
  return Array.isArray(value)
    ? value.filter((image): image is StoredImage => isPlainObject(image) && typeof image.mimeType === 'string' && image.mimeType.startsWith('image/') && typeof image.dataUrl === 'string')
      .map(({ mimeType, dataUrl }) => ({ mimeType, dataUrl }))
    : [];
}

function readAll(): Record<string, StoredComposer> {
  let value: unknown;
  try {
    value = JSON.parse(readItem(storage(), CHAT_COMPOSER_KEY) ?? '{}');
  } catch {
    return {};
  }
  if (!isPlainObject(value)) return {};
  const all: Record<string, StoredComposer> = {};
  for (const [sessionKey, entry] of Object.entries(value)) {
    if (!isPlainObject(entry)) continue;
    const queued = Array.isArray(entry.queued) ? entry.queued.filter(isPlainObject).map((item) => ({ text: texts(item.text), attachments: images(item.attachments) })) : [];
    all[sessionKey] = { text: texts(entry.text), attachments: images(entry.attachments), queued };
  }
  return all;
}

function writeAll(all: Record<string, StoredComposer>): void {
  if (Object.keys(all).length === 0) {
    removeItem(storage(), CHAT_COMPOSER_KEY);
    return;
  }
  if (writeItem(storage(), CHAT_COMPOSER_KEY, JSON.stringify(all))) return;
  // Too big for the storage with its images: the words at least.
  const words = Object.fromEntries(Object.entries(all).map(([key, entry]) => [key, { ...entry, attachments: [], queued: entry.queued.map((item) => ({ ...item, attachments: [] })) }]));
  if (!writeItem(storage(), CHAT_COMPOSER_KEY, JSON.stringify(words))) removeItem(storage(), CHAT_COMPOSER_KEY);
}

const withIds = (stored: readonly StoredImage[]): ImageAttachment[] => stored.map((image) => ({ ...image, id: randomUuid() }));

/** What an earlier page left in the composer of the current session comes back into it, before what is there now. */
export function restoreComposer(chat: ChatState): void {
  const all = readAll();
  const entry = all[chat.sessionKey];
  if (entry === undefined) return;
  delete all[chat.sessionKey];
  writeAll(all);
  chat.message = [...entry.queued.map((item) => item.text), entry.text, chat.message].filter((text) => text.trim() !== '').join('\n\n');
  chat.attachments = [...entry.queued.flatMap((item) => withIds(item.attachments)), ...withIds(entry.attachments), ...chat.attachments];
  chat.host.requestUpdate();
}

/**
 * Keeps the current session's draft and queue for the next page of this
 * tab; `unsent` (sends the page's going cut) is kept with the unsent messages.
 */
export function storeComposer(chat: ChatState, unsent: readonly ChatMessage[] = []): void {
  // What was kept and not yet shown goes along, before what is there.
  restoreComposer(chat);
  const all = readAll();
  const stored = (list: readonly ImageAttachment[]) => list.map(({ mimeType, dataUrl }) => ({ mimeType, dataUrl }));
  chat.saveUnsent([...chat.queue.flatMap((item) => chat.unsentOfResend(item)), ...unsent, ...chat.heldEditsAsUnsent()]);
  const queued = chat.queue.filter((item) => item.idempotencyKey === undefined).map((item) => ({ text: item.text, attachments: stored(item.attachments) }));
  if (chat.message.trim() === '' && chat.attachments.length === 0 && queued.length === 0) return;
  all[chat.sessionKey] = { text: chat.message, attachments: stored(chat.attachments), queued };
  writeAll(all);
}
