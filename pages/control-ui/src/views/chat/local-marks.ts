// The chat's marks kept in this browser only: pinned messages and messages
// hidden locally, one list of message keys per session, and whether the user
// chose to hide without being asked again. Every tab of the page shares
// them: a change is written onto what storage holds at that moment, never
// as this tab's whole list, so marks another tab set since stay.
import { readItem, removeItem, usableStorage, writeItem } from '../../settings/browser-storage';
import { CHAT_DELETED_PREFIX, CHAT_PINNED_PREFIX, CHAT_SKIP_DELETE_CONFIRM_KEY } from '../../settings/storage-keys';

export type MarkKind = 'pinned' | 'deleted';

const PREFIXES: Record<MarkKind, string> = { pinned: CHAT_PINNED_PREFIX, deleted: CHAT_DELETED_PREFIX };

const storage = () => usableStorage('localStorage');

export function readMarks(kind: MarkKind, sessionKey: string): Set<string> {
  const text = readItem(storage(), `${PREFIXES[kind]}${sessionKey}`);
  if (text === null) return new Set();
  try {
    const value: unknown = JSON.parse(text);
    return new Set(Array.isArray(value) ? value.filter((key): key is string => typeof key === 'string') : []);
  } catch {
    return new Set();
  }
}

/**
 * Writes the change from `before` to `after` (this tab's marks of the
 * session) onto the stored marks; answers the marks as now stored, another
 * tab's among them.
 */
export function changeMarks(kind: MarkKind, sessionKey: string, before: ReadonlySet<string>, after: ReadonlySet<string>): Set<string> {
  const now = readMarks(kind, sessionKey);
  // In this tab's order: its marks that are new or still stored (another
  // tab may have taken one away), then what the other tabs added.
  const stored = new Set([...after].filter((key) => !before.has(key) || now.has(key)));
  for (const key of now) if (!before.has(key)) stored.add(key);
  writeMarks(kind, sessionKey, stored);
  return stored;
}

export function writeMarks(kind: MarkKind, sessionKey: string, keys: ReadonlySet<string>): void {
  const key = `${PREFIXES[kind]}${sessionKey}`;
  if (keys.size === 0) removeItem(storage(), key);
  else writeItem(storage(), key, JSON.stringify([...keys]));
}

export function skipDeleteConfirm(): boolean {
  return readItem(storage(), CHAT_SKIP_DELETE_CONFIRM_KEY) === '1';
}

export function rememberSkipDeleteConfirm(): void {
  writeItem(storage(), CHAT_SKIP_DELETE_CONFIRM_KEY, '1');
}
