// Guarded access to the page's storages. A storage that is missing, blocked
// (reading the property can throw) or lacks getItem/setItem counts as absent;
// reads that throw or hold no JSON object count as absent; failed writes are
// dropped, so a full or refused storage never breaks the page.

export type StorageArea = 'localStorage' | 'sessionStorage';

export function usableStorage(area: StorageArea, scope: unknown = globalThis): Storage | null {
  try {
    const storage = (scope as Partial<Record<StorageArea, Storage>>)?.[area];
    if (!storage || typeof storage.getItem !== 'function' || typeof storage.setItem !== 'function') return null;
    return storage;
  } catch {
    return null;
  }
}

export function readItem(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function readJsonObject(storage: Storage | null, key: string): Record<string, unknown> | null {
  return parseJsonObject(readItem(storage, key));
}

/** The object a JSON text holds; null for no text, text that does not parse, or another value. */
export function parseJsonObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** True when the value was stored. */
export function writeItem(storage: Storage | null, key: string, value: string): boolean {
  try {
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(storage: Storage | null, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // A storage that refuses removal keeps the value; nothing else to do.
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
