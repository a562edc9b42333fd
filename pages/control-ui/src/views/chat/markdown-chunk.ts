// The markdown renderer (marked and DOMPurify, about 30 kB gzipped) comes in
// a chunk of its own so that the main chunk keeps to its budget. Loading
// starts with the chat; until it arrives a message shows as plain text (lit
// escapes it), and the page renders again once it is there.
type MarkdownModule = typeof import('../../ui/markdown');

let loaded: MarkdownModule | null = null;
let loading: Promise<MarkdownModule> | null = null;
const waiting = new Set<() => void>();

/** Starts loading the renderer; `onReady` runs once it is there. */
export function loadMarkdown(onReady?: () => void): void {
  if (loaded) return;
  if (onReady) waiting.add(onReady);
  loading ??= import('../../ui/markdown').then((module) => {
    loaded = module;
    for (const ready of waiting) ready();
    waiting.clear();
    return module;
  }, (error: unknown) => {
    // A failed chunk is tried again on the next render.
    loading = null;
    throw error;
  });
  loading.catch(() => {});
}

export function markdownReady(): boolean {
  return loaded !== null;
}

/**
 * Sanitises in one pass the markdown of `texts` that the coming render will
 * show and is not cached yet. Nothing while the renderer is still loading.
 */
export function prepareMarkdown(texts: readonly string[]): void {
  loaded?.sanitizeMarkdownBatch(texts);
}

/** The sanitised DOM of `text` (a fresh copy), or null while the renderer is still loading. */
export function markdownFragment(text: string, remember = true): DocumentFragment | null {
  if (loaded) return loaded.markdownFragment(text, remember);
  loadMarkdown();
  return null;
}
