// A stand-in for window.matchMedia whose answers a test sets and changes:
//   const media = installFakeMediaQueries({ '(prefers-color-scheme: dark)': true });
//   media.set('(prefers-color-scheme: dark)', false);   // fires "change" listeners
// The two colour-scheme queries are kept opposite, as in a browser.
import { vi } from 'vitest';

type ChangeListener = (event: { matches: boolean; media: string }) => void;

const OPPOSITE_QUERIES: Record<string, string> = {
  '(prefers-color-scheme: dark)': '(prefers-color-scheme: light)',
  '(prefers-color-scheme: light)': '(prefers-color-scheme: dark)',
};

export function installFakeMediaQueries(initial: Record<string, boolean> = {}) {
  const matches = new Map<string, boolean>();
  const listeners = new Map<string, Set<ChangeListener>>();
  // Both answers change before any listener hears of it, as in a browser.
  const set = (query: string, value: boolean) => {
    const opposite = OPPOSITE_QUERIES[query];
    const changed = ([[query, value], ...(opposite ? [[opposite, !value]] : [])] as [string, boolean][])
      .filter(([name, flag]) => matches.get(name) !== flag);
    for (const [name, flag] of changed) matches.set(name, flag);
    for (const [name, flag] of changed) for (const listener of listeners.get(name) ?? []) listener({ matches: flag, media: name });
  };
  for (const [query, value] of Object.entries(initial)) set(query, value);

  const matchMedia = vi.fn((query: string) => ({
    media: query,
    get matches() {
      return matches.get(query) ?? false;
    },
    addEventListener: (_type: 'change', listener: ChangeListener) => {
      if (!listeners.has(query)) listeners.set(query, new Set());
      listeners.get(query)!.add(listener);
    },
    removeEventListener: (_type: 'change', listener: ChangeListener) => listeners.get(query)?.delete(listener),
  }));
  vi.stubGlobal('matchMedia', matchMedia);
  return {
    set,
    listenerCount: (query: string) => listeners.get(query)?.size ?? 0,
  };
}
