// An in-memory Storage (keys in insertion order) and a settings scope over
// two of them, so a test starts from exactly the storage it describes.
import type { SettingsScope } from '../../src/settings/settings-store';

export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();

  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.items.set(key, value);
  }

  get length(): number {
    return this.items.size;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  clear(): void {
    this.items.clear();
  }

  /** Every item, for comparing the whole storage at once. */
  snapshot(): Record<string, string> {
    return Object.fromEntries(this.items);
  }

  /** The item parsed as JSON. */
  json(key: string): unknown {
    const text = this.items.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  }
}

export function memorySettingsScope({
  local = {},
  session = {},
  pageHref = 'http://127.0.0.1:28789/',
  basePath = '',
}: { local?: Record<string, string>; session?: Record<string, string>; pageHref?: string; basePath?: string } = {}) {
  const scope = { local: new MemoryStorage(local), session: new MemoryStorage(session), pageHref, basePath };
  return scope satisfies SettingsScope;
}
