// Markdown as safe HTML (the chat's messages, the agents' file previews):
// marked turns it into HTML, DOMPurify removes anything that could run
// (scripts, handlers, javascript: and other unsafe links, forms, frames),
// and every remaining link opens outside the page (the desktop client hands
// target=_blank links to the system's browser).
//
// HTML written in a message is text: "<iframe>" in a question shows as typed
// (a sanitiser would drop the element with whatever follows it). An image
// on another host is a link the reader may open, never fetched on its own:
// its address could carry what the answer knows to whoever runs that host.
//
// Two forms of the same rules: `renderMarkdown` gives an HTML text (the
// agents' preview); `sanitizeMarkdownBatch` and `markdownFragment` give DOM
// for the chat, many messages in one DOMPurify pass, so that neither the
// sanitiser's document nor the page's own parser is paid once per message.
// The chat's DOM is cached by its markdown: a streamed answer re-renders its
// earlier messages on every delta.
//
// What one message may cost is bounded: markdown nested past
// MAX_MARKDOWN_DEPTH levels, dense in emphasis markers past
// MAX_EMPHASIS_WORK, or that the parser fails on, is shown as its plain
// text; past MAX_MARKDOWN_LENGTH characters it is parsed block by block,
// each block held to these bounds (marked pairs the emphasis markers of a paragraph at a cost
// growing with the square of their number; deep nesting overflows its stack).
import DOMPurify, { type Config } from 'dompurify';
import { Marked } from 'marked';
import { markdownBlocks } from './markdown-blocks';

const CACHE_LIMIT = 500;
export const MAX_MARKDOWN_LENGTH = 20_000;
export const MAX_MARKDOWN_DEPTH = 50;
/**
 * The square of a block's emphasis markers, summed over the blocks, past
 * which a text is plain: glob patterns ("*.txt *.log") at this bound take
 * marked some 20 ms, ordinary prose stays far below it.
 */
export const MAX_EMPHASIS_WORK = 300 * 300;

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const PLAIN_CLASS = 'markdown-plain';
const escapeAttribute = (text: string) => escapeHtml(text).replace(/"/g, '&quot;');

// An address the page could fetch from another host: a web scheme, or two
// slashes. The browser's URL parser reads "https:/host/x" and "https:host/x"
// as another host too, and ignores tabs and line breaks. (Other schemes lose
// their address in the sanitiser.)
const WEB_SCHEME_OR_HOST = /^(?:(?:https?|ftp):|[\\/]{2})/i;

function fetchesElsewhere(address: string): boolean {
  return WEB_SCHEME_OR_HOST.test(address.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+/, ''));
}
/** Put before a remote image's link, so that it reads as the image it stands for. */
export const REMOTE_IMAGE_MARK = '🖼 ';

const marked = new Marked({ gfm: true, breaks: true, async: false });
marked.use({
  // No HTML blocks or tags: "<" is the text it is. (Autolinks stay.)
  tokenizer: {
    html: () => undefined,
    tag: () => undefined,
  },
  renderer: {
    image({ href, text }) {
      if (!fetchesElsewhere(href)) return false;
      return `<a href="${escapeAttribute(href.trim())}">${escapeHtml(REMOTE_IMAGE_MARK + (text || href))}</a>`;
    },
  },
});

// Attributes markdown itself gives its elements, values that are no
// addresses: a list's first number, a column's alignment, a task item's box.
// Every other attribute outside the sanitiser's own plain list is held to
// the address rule below.
const MARKDOWN_PLAIN_ATTRIBUTES = ['start', 'align', 'type', 'checked', 'disabled'];

// Typed, so that an option the sanitiser does not know is an error here, not ignored.
const SANITIZE_OPTIONS: Config = {
  USE_PROFILES: { html: true },
  // A task item's box is the one input markdown makes (see keepTaskBoxOnly).
  FORBID_TAGS: ['style', 'form', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'svg', 'math'],
  // A label's "for" names an element by id: in a message it could only name the page's own.
  FORBID_ATTR: ['style', 'for'],
  ADD_ATTR: ['target'],
  ADD_URI_SAFE_ATTR: MARKDOWN_PLAIN_ATTRIBUTES,
  // Links only to the web and mail; anything else loses its href.
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#)/i,
  // A message's markup cannot pass for the page's own elements: its ids and
  // names get a prefix, and it keeps no data attributes.
  SANITIZE_NAMED_PROPS: true,
  ALLOW_DATA_ATTR: false,
};

const TASK_BOX_ATTRIBUTES = new Set(['type', 'checked', 'disabled']);

// An input in a message is a task item's box, shown and never changed: a
// disabled checkbox with nothing but its mark.
function keepTaskBoxOnly(node: Element): void {
  for (const name of node.getAttributeNames()) if (!TASK_BOX_ATTRIBUTES.has(name)) node.removeAttribute(name);
  node.setAttribute('type', 'checkbox');
  node.setAttribute('disabled', '');
}

// The containers a line of markdown opens at its start: block quotes and
// list items. (Nesting by indentation alone is kept shallow by the length.)
const LINE_NESTING = /^(?:[ \t]*(?:>|[-+*][ \t]|\d{1,9}[.)][ \t]))*/;

function nestingDepth(text: string): number {
  let deepest = 0;
  for (const line of text.split('\n')) {
    deepest = Math.max(deepest, LINE_NESTING.exec(line)![0].replace(/[\s\d]/g, '').length);
  }
  return deepest;
}

// The parser pairs markers within one paragraph or list item: a blank line
// or a line opening a list item starts another. Code is left out (fenced
// blocks and code spans), where markers are only text.
const BLOCK_START = /^[ \t]*(?:$|(?:[-+*]|\d{1,9}[.)])[ \t])/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const CODE_SPAN = /`[^`\n]*`/g;
const EMPHASIS_MARKERS = /[*_~]+/g;

/** An upper estimate of the parser's work pairing emphasis markers in `text`. */
export function emphasisWork(text: string): number {
  let work = 0;
  let markers = 0;
  let fence: string | null = null;
  for (const line of text.split('\n')) {
    const fenceMark = FENCE.exec(line)?.[1];
    if (fence !== null) {
      if (fenceMark !== undefined && fenceMark[0] === fence[0] && fenceMark.length >= fence.length) fence = null;
      continue;
    }
    if (fenceMark !== undefined || BLOCK_START.test(line)) {
      work += markers * markers;
      markers = 0;
      if (fenceMark !== undefined) {
        fence = fenceMark;
        continue;
      }
    }
    markers += line.replace(CODE_SPAN, '').match(EMPHASIS_MARKERS)?.length ?? 0;
  }
  return work + markers * markers;
}

/** The HTML of markdown `text` parsed whole, or null where it is past what one parse may cost. */
function parsedHtml(text: string): string | null {
  if (text.length > MAX_MARKDOWN_LENGTH || nestingDepth(text) > MAX_MARKDOWN_DEPTH || emphasisWork(text) > MAX_EMPHASIS_WORK) return null;
  try {
    return marked.parse(text) as string;
  } catch {
    return null;
  }
}

const plainHtml = (text: string) => `<div class="${PLAIN_CLASS}">${escapeHtml(text)}</div>`;

// A fenced code block alone, and its closing fence: its lines are its text.
const WHOLE_FENCED_BLOCK = /^ {0,3}(`{3,}|~{3,})([^`\n]*)\n([\s\S]*?)\n {0,3}\1[`~]*[ \t]*$/;

// A block past the length bound: a code block is its text as code (nothing
// in it is parsed); null for anything else.
function longBlockHtml(block: string): string | null {
  const fenced = WHOLE_FENCED_BLOCK.exec(block);
  if (fenced === null || fenced[1][0] === '`' && fenced[2].includes('`')) return null;
  const language = fenced[2].trim().split(/\s+/)[0];
  const classes = language ? ` class="language-${escapeAttribute(language)}"` : '';
  return `<pre><code${classes}>${escapeHtml(fenced[3])}\n</code></pre>\n`;
}

/**
 * The HTML of markdown `text`, or null where it is to be shown as plain
 * text. A text past the length bound is parsed block by block, as it
 * streamed, each block within the bounds on its own: the cost stays that of
 * its length.
 */
function markdownHtml(text: string): string | null {
  if (text.length <= MAX_MARKDOWN_LENGTH) return parsedHtml(text);
  let parsed = false;
  const html = markdownBlocks(text).map((block) => {
    const blockHtml = block.length > MAX_MARKDOWN_LENGTH ? longBlockHtml(block) : parsedHtml(block);
    parsed ||= blockHtml !== null;
    return blockHtml ?? plainHtml(block);
  }).join('');
  // Nothing of it parsed: the text is plain as a whole.
  return parsed ? html : null;
}


type Purifier = ReturnType<typeof DOMPurify>;

// A message keeps only the classes the markdown gives it (a code block's
// language, a block of a long text shown plain): the page's own classes
// would lend its markup the page's styles, a backdrop laid over every
// control among them.
const MARKDOWN_CLASS = new RegExp(`^(?:language-|${PLAIN_CLASS}$)`);

function keepOwnClasses(node: Element): void {
  const classes = node.getAttribute('class');
  if (classes === null) return;
  const kept = classes.split(/\s+/).filter((name) => MARKDOWN_CLASS.test(name));
  if (kept.length === 0) node.removeAttribute('class');
  else node.setAttribute('class', kept.join(' '));
}

// One purifier per output form, each configured once.
function purifier(options: Config): Purifier {
  const instance = DOMPurify(window);
  instance.setConfig({ ...SANITIZE_OPTIONS, ...options });
  instance.addHook('afterSanitizeAttributes', (node) => {
    keepOwnClasses(node);
    if (node.tagName === 'INPUT') keepTaskBoxOnly(node);
    // The second guard: an image from another host is never fetched.
    if (node.tagName === 'IMG' && fetchesElsewhere(node.getAttribute('src') ?? '')) node.removeAttribute('src');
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
  const html = markdownHtml(text);
  return html === null ? plainHtml(text) : sanitizeHtml(html);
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

// The batch and its boxes are marked by ids (a message keeps no data
// attributes); the sanitiser prefixes every id, so they are found by their ends.
const BATCH_ID = 'markdown-batch';
const BOX_ID = 'markdown-box-';
const BOX_INDEX = /markdown-box-(\d+)$/;

// Markup the one pass is known to give back as sanitising it alone does:
// ordinary elements, each of which the sanitiser keeps or drops without its
// content and which parse the same in a box as in a document. Any other
// element (a document's head or frame, foreign content, a dialog, a
// template, an unknown or customised element) and an "is" attribute send
// the message to be sanitised on its own.
const BATCHED_TAGS = new Set(('a abbr b bdi bdo blockquote br caption cite code col colgroup dd del details dfn div dl dt em '
  + 'figcaption figure h1 h2 h3 h4 h5 h6 hr i img input ins kbd li mark ol p pre q s samp small span strong sub summary sup '
  + 'table tbody td tfoot th thead tr u ul var wbr').split(' '));
const TAG_OR_IS = /<\/?([a-z][^\s/>]*)|[\s/"']is\s*=/gi;

function batchable(html: string): boolean {
  for (const [, tag] of html.matchAll(TAG_OR_IS)) {
    if (tag === undefined || !BATCHED_TAGS.has(tag.toLowerCase())) return false;
  }
  return true;
}

// A message's DOM when its markup could not be rendered: its text as it is.
function plainFragment(text: string): DocumentFragment {
  const fragment = document.createDocumentFragment();
  const plain = document.createElement('div');
  plain.className = PLAIN_CLASS;
  plain.textContent = text;
  fragment.append(plain);
  return fragment;
}

// A message sanitised on its own: its HTML text, parsed as the page parses a template.
function fragmentOfHtml(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = sanitizeHtml(html);
  return template.content;
}

function fragmentOf(text: string, html: string | null, box: Element | undefined): DocumentFragment {
  if (html === null) return plainFragment(text);
  if (box) {
    const fragment = document.createDocumentFragment();
    // Appending adopts the sanitised nodes into the page's document.
    fragment.append(...box.childNodes);
    return fragment;
  }
  try {
    return fragmentOfHtml(html);
  } catch {
    return plainFragment(text);
  }
}

/**
 * Sanitises, in one DOMPurify pass, the markdown of `texts` that is not
 * cached yet, and `streamed` (an answer still growing, kept only until the
 * next one). Each message is parsed in a box of its own inside an inert
 * document, so its markup cannot leave the box (a stray `</div>` closes
 * nothing outside it); the boxes are sanitised together. A message with
 * markup outside the batched tags, or whose box does not come back as it
 * went in, is sanitised on its own; one that cannot be rendered at all is
 * shown as its plain text, without keeping the others from rendering.
 */
export function sanitizeMarkdownBatch(texts: readonly string[], streamed: string | null = null): void {
  const pending = [...new Set(texts)].filter((text) => !fragmentCache.has(text));
  const streamPending = streamed !== null && transient?.text !== streamed && !fragmentCache.has(streamed);
  const all = streamPending ? [...pending, streamed] : pending;
  if (all.length === 0) return;
  const htmls = all.map(markdownHtml);
  let boxes = new Map<number, Element>();
  try {
    boxes = sanitizeInBoxes(htmls.map((html) => (html !== null && batchable(html) ? html : null)));
  } catch {
    // Each message is sanitised on its own below.
  }
  all.forEach((text, index) => {
    const fragment = fragmentOf(text, htmls[index], boxes.get(index));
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
  container.id = BATCH_ID;
  htmls.forEach((html, index) => {
    if (html === null) return;
    const box = inertDocument!.createElement('div');
    box.id = `${BOX_ID}${index}`;
    box.innerHTML = html;
    container.append(box);
  });
  const intact = new Map<number, Element>();
  if (container.firstChild === null) return intact;
  const sanitized = (domPurifier.sanitize(container) as unknown as DocumentFragment).firstElementChild;
  if (sanitized?.tagName !== 'DIV' || !sanitized.id.endsWith(BATCH_ID)) return intact;
  for (const box of sanitized.children) {
    const index = Number(BOX_INDEX.exec(box.id)?.[1] ?? Number.NaN);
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
