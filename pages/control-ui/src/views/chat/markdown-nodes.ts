// A message's markdown in the thread: the sanitised DOM itself is inserted
// (never an HTML text for Lit to parse again), and only when the text
// changes. Plain (escaped) text until the renderer's chunk has arrived.
import { html, noChange } from 'lit';
import { repeat } from 'lit/directives/repeat.js';
import { Directive, directive, PartType, type ChildPart, type PartInfo } from 'lit/directive.js';
import { markdownFragment, markdownReady } from './markdown-chunk';
import { STREAM_TAIL_LIMIT, streamBlocks } from './stream-blocks';

class MarkdownNodes extends Directive {
  private shown: string | null = null;

  constructor(part: PartInfo) {
    super(part);
    if (part.type !== PartType.CHILD) throw new Error('markdownNodes belongs in a child position');
  }

  render(_text: string, _remember: boolean) {
    return noChange;
  }

  override update(_part: ChildPart, [text, remember]: [string, boolean]) {
    if (text === this.shown) return noChange;
    const fragment = markdownFragment(text, remember);
    if (fragment === null) return text;
    this.shown = text;
    return fragment;
  }
}

const markdownNodes = directive(MarkdownNodes);

/** A message's markdown; a streamed answer passes `remember` false. */
export function markdown(text: string, remember = true) {
  return markdownReady()
    ? html`<div class="chat-text">${markdownNodes(text, remember)}</div>`
    : html`<div class="chat-text chat-text--plain">${text}</div>`;
}

/**
 * A streamed answer's markdown, block by block: only a block whose text
 * changed is parsed again (the last one), and a last block past the limit
 * is its plain text until it ends.
 */
export function streamedMarkdown(text: string) {
  if (!markdownReady()) return html`<div class="chat-text chat-text--plain">${text}</div>`;
  const blocks = streamBlocks(text);
  return html`<div class="chat-text">${repeat(blocks, (_block, index) => index, (block, index) => (
    index === blocks.length - 1 && block.length > STREAM_TAIL_LIMIT
      ? html`<div class="markdown-plain">${block}</div>`
      : markdownNodes(block, false)))}</div>`;
}
