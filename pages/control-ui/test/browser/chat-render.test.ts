// What the chat shows of a message in Chromium against the stand-in
// gateway: HTML named in prose is the text written (from the history,
// streamed, and in the user's own message), and an image on another host is
// a link that nothing fetches.
import type { Request } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send } from './chat-page';
import { settled } from './delayed-answers';

const TOKEN = 'chat-render-token';
const SESSION = 'agent:main:main';
const TEST_TIMEOUT_MS = 90_000;
// The length past which one parse of a message would cost too much.
const MAX_LENGTH = 20_000;

const { seed, openChat } = chatSuite(TOKEN);

// Questions and answers that name elements, as people write them.
const TAGS_IN_PROSE = [
  'How do I embed the status page with an <iframe> on my dashboard? It must also work on mobile.',
  'Put the code in a <script> tag, then load the page.\n\nStep 2: check the console.',
  'A <style> block sets the colours; the rest of the answer stays.',
  'Wrap the rows in a <template> and clone it. Then append it.',
  'Draw it with <svg> and a <path>; size it in CSS.',
  'A <video> or a <noscript> element here.\n\nThe next paragraph.',
  'The page <title> and a <textarea> hold text.\n\nStep 2: submit the form.',
  'Use a <div> for the layout.',
  '<div>\nA line that starts with a tag\n</div>',
  'Closing tags </p> </div> and a comment <!-- like this --> stay, and so does <b>bold</b>.',
];
// Line breaks render as <br> and paragraphs: the signs and words are compared.
const signs = (text: string) => text.replace(/\s+/g, '');

/** The chat, with every request the page makes to tracker.example noted (and answered here: nothing leaves the machine). */
async function openWatchingTracker() {
  const remoteRequests: string[] = [];
  const ui = await openChat({
    beforeLoad: (page) => {
      page.on('request', (request: Request) => {
        if (new URL(request.url()).hostname === 'tracker.example') remoteRequests.push(request.url());
      });
      return page.route('https://tracker.example/**', (route) => route.fulfill({ status: 204 }));
    },
  });
  return { ui, remoteRequests };
}

const assistantTexts = (page: import('playwright-core').Page) => page
  .locator('.chat-thread .chat-msg--assistant:not(.chat-msg--streaming) .chat-text').allTextContents();

describe('what a message shows', () => {
  it('shows HTML named in prose as written: from the history, streamed, and in the user\'s own message', async () => {
    const history = TAGS_IN_PROSE.map((content, i) => ({ role: 'assistant', content, timestamp: 1_767_000_000_000 + i }));
    const reply = `Streamed: ${TAGS_IN_PROSE.join('\n\n')}`;
    await seed({ histories: { [SESSION]: history }, reply, chunks: 20, paceMs: 60 });
    const ui = await openChat();
    try {
      await expect.poll(async () => (await assistantTexts(ui.page)).map(signs)).toEqual(TAGS_IN_PROSE.map(signs));

      const question = 'Can I put an <iframe src="https://example.com"> in a <div>? **Thanks**';
      await send(ui.page, question);
      // Part of the answer while it streams, then all of it.
      await expect.poll(async () => signs(await ui.page.locator('.chat-msg--streaming .chat-text').textContent({ timeout: 1_000 }).catch(() => '') ?? ''))
        .toContain(signs('Streamed: How do I embed the status page with an <iframe>'));
      await expect.poll(() => ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      expect((await assistantTexts(ui.page)).map(signs)).toEqual([...TAGS_IN_PROSE, reply].map(signs));
      const own = ui.page.locator('.chat-msg--user .chat-text').last();
      expect(signs(await own.textContent() ?? '')).toBe(signs(question.replace(/\*\*/g, '')));
      expect(await own.locator('strong').textContent()).toBe('Thanks');
      expect(await ui.page.locator('.chat-thread').locator('iframe, script, style, template, svg, video, noscript, title, textarea').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows an image on another host as a link, and nothing fetches it; an inline image stays an image', async () => {
    const remote = 'https://tracker.example/pixel.png?user=me';
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    await seed({
      histories: { [SESSION]: [{ role: 'assistant', content: `From the history: ![status](${remote}) and ![dot](${pixel})`, timestamp: 1_767_000_000_000 }] },
      reply: `Streamed: ![streamed](${remote}&streamed=1)`,
      chunks: 4,
      paceMs: 50,
    });
    const { ui, remoteRequests } = await openWatchingTracker();
    try {
      const links = ui.page.locator('.chat-msg--assistant .chat-text a');
      await expect.poll(() => links.evaluateAll((nodes) => nodes.map((node) => [node.getAttribute('href'), node.textContent])))
        .toEqual([[remote, '🖼 status']]);
      expect(await ui.page.locator('.chat-msg--assistant .chat-text img').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('src')))).toEqual([pixel]);

      await send(ui.page, 'show me');
      await expect.poll(() => links.count()).toBe(2);
      await expect.poll(() => ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      expect(await links.last().getAttribute('href')).toBe(`${remote}&streamed=1`);
      expect(await links.last().getAttribute('target')).toBe('_blank');
      expect(remoteRequests).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('fetches nothing for an image address the browser reads as another host without two slashes', async () => {
    // The page's origin is http: an https address with one slash or none is another host to the browser.
    const addresses = ['https:/tracker.example/pixel.png?form=one-slash', 'HTTPS:tracker.example/pixel.png?form=no-slash'];
    await seed({ histories: { [SESSION]: [{ role: 'assistant', content: addresses.map((address, i) => `![leak ${i}](${address})`).join('\n\n'), timestamp: 1_767_000_000_000 }] } });
    const { ui, remoteRequests } = await openWatchingTracker();
    try {
      const links = ui.page.locator('.chat-msg--assistant .chat-text a');
      await expect.poll(() => links.evaluateAll((nodes) => nodes.map((node) => node.getAttribute('href')))).toEqual(addresses);
      await settled(ui.page);
      expect(await ui.page.locator('.chat-msg--assistant .chat-text img').count()).toBe(0);
      expect(remoteRequests).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('renders an answer past 20,000 characters as markdown at its final and after a reload of the page; a code block past the bound is code', async () => {
    const SECTIONS = 200;
    const section = (i: number) => `## Step ${i}\n\nRun the **command** below.\n\n\`\`\`sh\necho step ${i}\n\`\`\`\n\n| item | count |\n|---|--:|\n| a | ${i} |\n\n${i + 1}. then this\n`;
    const longCode = `\`\`\`js\n${'const line = "a line of code";\n'.repeat(700)}\`\`\``;
    const reply = `${Array.from({ length: SECTIONS }, (_, i) => section(i)).join('\n')}\n${longCode}`;
    expect(Math.min(reply.length - longCode.length, longCode.length)).toBeGreaterThan(MAX_LENGTH);
    await seed({ histories: { [SESSION]: [] }, reply, chunks: 8, paceMs: 50 });
    const ui = await openChat();
    const shown = async () => ui.page.locator('.chat-msg--assistant:not(.chat-msg--streaming) .chat-text').evaluate((text) => ({
      headings: text.querySelectorAll('h2').length,
      code: text.querySelectorAll('pre > code.language-sh').length,
      longCode: text.querySelectorAll('pre > code.language-js').length,
      tables: text.querySelectorAll('td[align="right"]').length,
      numbered: [...text.querySelectorAll('ol')].filter((list, i) => (list.getAttribute('start') ?? '1') === String(i + 1)).length,
      plain: text.querySelectorAll('.markdown-plain').length,
      rawHeadings: (text.textContent ?? '').includes('## '),
    }));
    const expected = { headings: SECTIONS, code: SECTIONS, longCode: 1, tables: SECTIONS, numbered: SECTIONS, plain: 0, rawHeadings: false };
    try {
      await send(ui.page, 'the whole guide');
      await expect.poll(() => ui.page.locator('.chat-msg--assistant:not(.chat-msg--streaming)').count(), { timeout: 20_000 }).toBe(1);
      expect(await shown()).toEqual(expected);
      await ui.page.reload();
      await ui.page.locator('.chat-msg--assistant .chat-text').waitFor({ timeout: 20_000 });
      await settled(ui.page);
      expect(await shown()).toEqual(expected);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
