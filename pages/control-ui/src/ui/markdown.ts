// Markdown as safe HTML (the chat's messages, the agents' file previews):
// marked turns it into HTML, DOMPurify removes anything that could run
// (scripts, handlers, javascript: and other unsafe links, forms, frames),
// and every remaining link opens outside the page (the desktop client hands target=_blank links to the
// system's browser). Rendered text is cached: a streamed answer re-renders
// its earlier messages on every delta.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const CACHE_LIMIT = 500;
const cache = new Map<string, string>();

const marked = new Marked({ gfm: true, breaks: true, async: false });

let purifier: ReturnType<typeof DOMPurify> | null = null;

function sanitizer(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName !== 'A') return;
    if (node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    } else {
      node.removeAttribute('target');
    }
  });
  return purifier;
}

const SANITIZE_OPTIONS = {
  USE_PROFILE: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'svg', 'math'],
  FORBID_ATTR: ['style'],
  ADD_ATTR: ['target'],
  // Links only to the web and mail; anything else loses its href.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
};

/**
 * Sanitised HTML for markdown `text`. A streamed answer or a draft passes
 * `remember` false: its partial texts would push the history out of the cache.
 */
export function renderMarkdown(text: string, remember = true): string {
  const cached = cache.get(text);
  if (cached !== undefined) {
    // Most recently used last, so the oldest unused entry goes first.
    cache.delete(text);
    cache.set(text, cached);
    return cached;
  }
  const html = sanitizer().sanitize(marked.parse(text) as string, SANITIZE_OPTIONS) as string;
  if (!remember) return html;
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  cache.set(text, html);
  return html;
}
