// The markdown renderer: what one message may cost, in the chat's one pass
// and in a preview's HTML alike.
import { describe, expect, it } from 'vitest';
import { MAX_MARKDOWN_DEPTH, MAX_MARKDOWN_LENGTH, markdownFragment, renderMarkdown, sanitizeMarkdownBatch } from './markdown';

describe('markdown past what one message may cost', () => {
  const cases: [string, string][] = [
    ['quotes the parser overflows on', '>'.repeat(2000)],
    ['list items nested past the bound', `${'- '.repeat(MAX_MARKDOWN_DEPTH + 1)}deep`],
    ['quotes nested past the bound', `${'> '.repeat(MAX_MARKDOWN_DEPTH + 1)}deep`],
    ['text past the length bound', '*a'.repeat(MAX_MARKDOWN_LENGTH / 2 + 1)],
  ];
  it.each(cases)('%s is its plain text, in the chat and in a preview', (_name, text) => {
    sanitizeMarkdownBatch([text, 'next **one**']);
    const fragment = markdownFragment(text);
    expect(fragment.querySelector('.markdown-plain')?.textContent).toBe(text);
    expect(markdownFragment('next **one**').querySelector('strong')?.textContent).toBe('one');
    expect(renderMarkdown(`${text}<b>`)).toBe(`<div class="markdown-plain">${text.replace(/>/g, '&gt;')}&lt;b&gt;</div>`);
  });

  it('renders markdown just within the bounds', () => {
    const nested = `${'> '.repeat(MAX_MARKDOWN_DEPTH)}deep`;
    const fragment = markdownFragment(nested);
    expect([fragment.querySelector('.markdown-plain'), fragment.querySelector('blockquote')?.textContent.trim()]).toEqual([null, 'deep']);
  });
});
