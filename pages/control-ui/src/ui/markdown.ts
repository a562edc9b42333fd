// Markdown as safe HTML for previews: marked makes the HTML, DOMPurify takes
// out anything that could run (scripts, handlers, forms, frames, unsafe
// links) before it reaches the page; remaining links open outside the page.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const marked = new Marked({ gfm: true, breaks: false, async: false });

const SANITIZE_OPTIONS = {
  USE_PROFILE: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'svg', 'math'],
  FORBID_ATTR: ['style'],
  ADD_ATTR: ['target'],
  // Links only to the web and mail; anything else loses its href.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
};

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

/** Sanitised HTML for the markdown `text`. */
export function renderMarkdown(text: string): string {
  return sanitizer().sanitize(marked.parse(text) as string, SANITIZE_OPTIONS) as string;
}
