// The markdown renderer: what one message may cost, in the chat's one pass
// and in a preview's HTML alike.
import { describe, expect, it } from 'vitest';
import { MAX_EMPHASIS_WORK, MAX_MARKDOWN_DEPTH, MAX_MARKDOWN_LENGTH, emphasisWork, markdownFragment, renderMarkdown, sanitizeMarkdownBatch } from './markdown';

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

// Words naming HTML elements, as people write them in questions and answers.
const TAGS_IN_PROSE: readonly string[] = [
  'How do I embed the status page with an <iframe> on my dashboard? It must also work on mobile.',
  'Put the code in a <script> tag, then load the page.\n\nStep 2: check the console.',
  'A <style> block in the head sets the colours. The rest stays.',
  'Wrap the rows in a <template> and clone it. Then append.',
  'Draw it with <svg> and a <path>; size it in CSS.',
  'A <video> or <noscript> element here.\n\nThe next paragraph.',
  'The page <title> and a <textarea> hold text.\n\nStep 2: submit the form.',
  'Use a <div> for the layout.',
  '<div>\nA line that starts with a tag\n</div>',
  'Closing tags </p> </div> and a comment <!-- like this --> stay too; so does <b>bold</b>.',
  '<img src=x onerror="window.__pwned=1"> is an old trick.',
];

describe('HTML written in a message', () => {
  it.each(TAGS_IN_PROSE)('shows as the text it is: %s', (text) => {
    const fragment = markdownFragment(text);
    // Line breaks become <br>: the words and signs are compared.
    const shown = fragment.textContent!.replace(/\s+/g, '');
    expect(shown).toBe(text.replace(/\s+/g, ''));
    expect(fragment.querySelector('iframe, script, style, template, svg, video, noscript, title, textarea, img, b')).toBeNull();
    const preview = document.createElement('div');
    preview.innerHTML = renderMarkdown(text);
    expect(preview.textContent!.replace(/\s+/g, '')).toBe(shown);
  });

  it('leaves markdown rendering beside it, autolinks and code included', () => {
    const fragment = markdownFragment('An <iframe> **bold** `<b>` <https://example.com/a> [docs](https://example.com/d)');
    expect(fragment.querySelector('strong')?.textContent).toBe('bold');
    expect(fragment.querySelector('code')?.textContent).toBe('<b>');
    expect([...fragment.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(['https://example.com/a', 'https://example.com/d']);
    expect(fragment.textContent).toContain('An <iframe> bold');
  });
});

describe('images in a message', () => {
  const PIXEL = 'data:image/png;base64,iVBORw0KGgo=';
  const cases: [string, string, string | null, string | null][] = [
    ['an https image', '![tracker](https://tracker.example/pixel.png?user=me)', 'https://tracker.example/pixel.png?user=me', '🖼 tracker'],
    ['an http image without alt text', '![](http://tracker.example/p.png)', 'http://tracker.example/p.png', '🖼 http://tracker.example/p.png'],
    ['a protocol-relative image', '![x](//tracker.example/p.png)', '//tracker.example/p.png', '🖼 x'],
    // The browser's URL parser takes these to another host too.
    ['an https image with one slash', '![x](https:/tracker.example/p.png)', 'https:/tracker.example/p.png', '🖼 x'],
    ['an https image without slashes', '![x](HTTPS:tracker.example/p.png)', 'HTTPS:tracker.example/p.png', '🖼 x'],
    ['an image of another scheme', '![x](ftp://tracker.example/p.png)', 'ftp://tracker.example/p.png', '🖼 x'],
  ];
  it.each(cases)('%s is a link to open, never an image', (_name, text, href, label) => {
    for (const fragment of [markdownFragment(text), (() => {
      const preview = document.createElement('div');
      preview.innerHTML = renderMarkdown(text);
      return preview;
    })()]) {
      expect(fragment.querySelector('img')).toBeNull();
      const link = fragment.querySelector('a')!;
      expect([link.getAttribute('href'), link.textContent]).toEqual([href, label]);
    }
  });

  it('keeps an inline image and one of the page\'s own as images', () => {
    expect(markdownFragment(`![dot](${PIXEL})`).querySelector('img')?.getAttribute('src')).toBe(PIXEL);
    expect(markdownFragment('![own](/avatar/main.png)').querySelector('img')?.getAttribute('src')).toBe('/avatar/main.png');
  });
});

describe('an answer past the length bound', () => {
  const code = 'const answer = compute(42);\n'.repeat(Math.ceil(MAX_MARKDOWN_LENGTH / 28) + 10);
  it.each([
    ['a code block right after its introduction', `Here is the code:\n\`\`\`js\n${code}\`\`\`\nRun it with **node**.`],
    ['a code block closing a numbered step', `1. Save it:\n\`\`\`js\n${code}\`\`\`\n2. Run it with **node**.`],
  ])('renders %s as markdown, the code as code', (_name, text) => {
    expect(text.length).toBeGreaterThan(MAX_MARKDOWN_LENGTH);
    for (const fragment of [markdownFragment(text), (() => {
      const preview = document.createElement('div');
      preview.innerHTML = renderMarkdown(text);
      return preview;
    })()]) {
      expect(fragment.querySelector('.markdown-plain')).toBeNull();
      expect(fragment.querySelector('pre code.language-js')?.textContent).toBe(code);
      expect(fragment.querySelector('strong')?.textContent).toBe('node');
    }
  });
});

describe('markdown dense in emphasis markers', () => {
  const glob = '*.txt *.log **/*.js '.repeat(1000).slice(0, 19_900);
  it('is plain text when pairing its markers would take the parser long', () => {
    expect(emphasisWork(glob)).toBeGreaterThan(MAX_EMPHASIS_WORK);
    expect(markdownFragment(glob).querySelector('.markdown-plain')?.textContent).toBe(glob);
  });

  it('renders long answers whose markers are spread over paragraphs, list items and code', () => {
    const answer = [
      ...Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with **bold**, *em* and _under_ words.`),
      Array.from({ length: 100 }, (_, i) => `- **item ${i}**: a *note*`).join('\n'),
      `\`\`\`c\n${'int **p = *q * *r;\n'.repeat(150)}\`\`\``,
      `Inline code: ${'`**kwargs` '.repeat(400)}`,
    ].join('\n\n');
    expect(emphasisWork(answer)).toBeLessThanOrEqual(MAX_EMPHASIS_WORK);
    const fragment = markdownFragment(answer);
    expect(fragment.querySelector('.markdown-plain')).toBeNull();
    expect(fragment.querySelectorAll('li strong')).toHaveLength(100);
  });
});
