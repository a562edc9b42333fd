// Local storage as the gateway client uses it: absent (no window, storage
// disabled or throwing) reads as null, and reads and writes never throw.

export function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The parsed JSON object stored under `key`, or null when it is absent,
// unreadable or not an object.
export function readJsonObject(storage: Storage | null, key: string): Record<string, unknown> | null {
  try {
    const text = storage?.getItem(key);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function writeJson(storage: Storage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // a full or refusing storage only loses what would have been remembered
  }
}
