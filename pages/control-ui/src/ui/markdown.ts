// Markdown as safe HTML (the chat's messages, the agents' file previews):
// marked turns it into HTML, DOMPurify removes anything that could run
// (scripts, handlers, javascript: and other unsafe links, forms, frames),
// and every remaining link opens outside the page (the desktop client hands
// target=_blank links to the system's browser).
//
// Two forms of the same rules: `renderMarkdown` gives an HTML text (the
// agents' preview); `sanitizeMarkdownBatch` and `markdownFragment` give DOM
// for the chat, many messages in one DOMPurify pass, so that neither the
// sanitiser's document nor the page's own parser is paid once per message.
// The chat's DOM is cached by its markdown: a streamed answer re-renders its
// earlier messages on every delta.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const CACHE_LIMIT = 500;
const marked = new Marked({ gfm: true, breaks: true, async: false });

const SANITIZE_OPTIONS = {
  USE_PROFILE: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'svg', 'math'],
  FORBID_ATTR: ['style'],
  ADD_ATTR: ['target'],
  // Links only to the web and mail; anything else loses its href.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
};

type Purifier = ReturnType<typeof DOMPurify>;

// One purifier per output form, each configured once.
function purifier(options: Record<string, unknown>): Purifier {
  const instance = DOMPurify(window);
  instance.setConfig({ ...SANITIZE_OPTIONS, ...options });
  instance.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName !== 'A') return;
    if (node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    } else {
      node.removeAttribute('target');
    }
  });
  return instance;
}

let textPurifier: Purifier | null = null;
let domPurifier: Purifier | null = null;

// Most recently used last, so the oldest unused entry goes first.
function cached<V>(cache: Map<string, V>, text: string): V | undefined {
  const value = cache.get(text);
  if (value === undefined) return undefined;
  cache.delete(text);
  cache.set(text, value);
  return value;
}

function store<V>(cache: Map<string, V>, text: string, value: V): void {
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  cache.set(text, value);
}

/** Sanitised HTML for markdown `text` (not cached: its one reader shows a draft as it is typed). */
export function renderMarkdown(text: string): string {
  return sanitizeHtml(marked.parse(text) as string);
}

function sanitizeHtml(html: string): string {
  textPurifier ??= purifier({});
  return textPurifier.sanitize(html) as string;
}

// ---- DOM for the chat

const fragmentCache = new Map<string, DocumentFragment>();
/** The last text rendered without being remembered (a streamed answer), for the render that asked for it. */
let transient: { text: string; fragment: DocumentFragment } | null = null;
let inertDocument: Document | null = null;

const BATCH_ATTRIBUTE = 'data-markdown-batch';
const BOX_ATTRIBUTE = 'data-markdown-box';

// HTML that a document parses otherwise than a box does: markup at its very
// start that belongs to the document's head or frame (it is dropped there),
// or a frameset anywhere. Such a message is sanitised on its own, as a document.
const DOCUMENT_START = /^(?:\s|<!--[\s\S]*?-->|<![^>]*>|<\?[^>]*>)*<(?:title|style|script|meta|link|base|basefont|bgsound|noframes|noscript|template|head|body|html|frameset|frame)[\s/>]/i;
const FRAMESET = /<frameset[\s/>]/i;
const parsedAsDocument = (html: string) => DOCUMENT_START.test(html) || FRAMESET.test(html);

// A message sanitised on its own: its HTML text, parsed as the page parses a template.
function fragmentOfHtml(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = sanitizeHtml(html);
  return template.content;
}

/**
 * Sanitises, in one DOMPurify pass, the markdown of `texts` that is not
 * cached yet, and `streamed` (an answer still growing, kept only until the
 * next one). Each message is parsed in a box of its own inside an inert
 * document, so its markup cannot leave the box (a stray `</div>` closes
 * nothing outside it); the boxes are sanitised together. A message whose box
 * does not come back as it went in is sanitised on its own.
 */
export function sanitizeMarkdownBatch(texts: readonly string[], streamed: string | null = null): void {
  const pending = [...new Set(texts)].filter((text) => !fragmentCache.has(text));
  const streamPending = streamed !== null && transient?.text !== streamed && !fragmentCache.has(streamed);
  const all = streamPending ? [...pending, streamed] : pending;
  if (all.length === 0) return;
  const htmls = all.map((text) => marked.parse(text) as string);
  const boxes = sanitizeInBoxes(htmls.map((html) => (parsedAsDocument(html) ? null : html)));
  all.forEach((text, index) => {
    const box = boxes.get(index);
    const fragment = box ? document.createDocumentFragment() : fragmentOfHtml(htmls[index]);
    // Appending adopts the sanitised nodes into the page's document.
    if (box) fragment.append(...box.childNodes);
    if (index < pending.length) store(fragmentCache, text, fragment);
    else transient = { text, fragment };
  });
}

// The one pass: every HTML (null: none) in a box of its own, the boxes
// sanitised together; the boxes that came back as they went in, by place.
function sanitizeInBoxes(htmls: readonly (string | null)[]): Map<number, Element> {
  domPurifier ??= purifier({ RETURN_DOM_FRAGMENT: true });
  inertDocument ??= document.implementation.createHTMLDocument('');
  const container = inertDocument.createElement('div');
  container.setAttribute(BATCH_ATTRIBUTE, '');
  htmls.forEach((html, index) => {
    if (html === null) return;
    const box = inertDocument!.createElement('div');
    box.setAttribute(BOX_ATTRIBUTE, String(index));
    box.innerHTML = html;
    container.append(box);
  });
  const intact = new Map<number, Element>();
  if (container.firstChild === null) return intact;
  const sanitized = (domPurifier.sanitize(container) as unknown as DocumentFragment).firstElementChild;
  if (sanitized?.tagName !== 'DIV' || !sanitized.hasAttribute(BATCH_ATTRIBUTE)) return intact;
  for (const box of sanitized.children) {
    const index = Number(box.getAttribute(BOX_ATTRIBUTE) ?? Number.NaN);
    if (box.tagName === 'DIV' && typeof htmls[index] === 'string' && !intact.has(index)) intact.set(index, box);
  }
  return intact;
}

/**
 * The sanitised DOM of markdown `text`, a fresh copy for the page to insert;
 * sanitised now when no batch did it before. A streamed answer passes
 * `remember` false.
 */
export function markdownFragment(text: string, remember = true): DocumentFragment {
  const ready = () => cached(fragmentCache, text) ?? (transient?.text === text ? transient.fragment : undefined);
  let fragment = ready();
  if (fragment === undefined) {
    sanitizeMarkdownBatch(remember ? [text] : [], remember ? null : text);
    fragment = ready()!;
  }
  return fragment.cloneNode(true) as DocumentFragment;
}
