// The chat in Chromium against the stand-in gateway: a send streamed to its
// final answer, stop during a stream, the 30 s acknowledgement time-out (on
// Playwright's clock), hostile markdown rendered harmless, and a sequence gap
// that drops the messages queued behind the current run.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite, type ControlUiPage } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'chat-test-token';
const SESSION = 'agent:main:main';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 90_000;
const TIMEOUT_TEXT = '请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';

interface RecordedRequest {
  connection: number;
  method: string;
  params: Record<string, unknown>;
}

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const seed = (fixture: Record<string, unknown>) => gateway().control('POST', '/fixtures/chat', fixture);
const requestsOf = async (method: string) => (await gateway().control<{ requests: RecordedRequest[] }>('GET', '/requests'))
  .requests.filter((r) => r.method === method);

async function openChat(options: Parameters<typeof open>[1] = {}): Promise<ControlUiPage> {
  await gateway().control('DELETE', '/requests');
  await gateway().control('PUT', '/scenario', {});
  const ui = await open(`/chat#token=${TOKEN}`, options);
  await ui.page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
  return ui;
}

async function send(page: Page, text: string) {
  const input = page.locator('.chat-composer__input');
  await input.fill(text);
  await input.press('Enter');
}

const threadTexts = async (page: Page) => (await page.locator('.chat-thread .chat-msg:not(.chat-msg--streaming) .chat-text').allTextContents())
  .map((text) => text.trim());

describe('the chat in a real browser', () => {
  it('sends a message, shows it at once, streams the answer and ends with the final', async () => {
    await seed({ reply: 'Hello **streamed** world', chunks: 6, paceMs: 300 });
    const ui = await openChat();
    try {
      await send(ui.page, 'hi there');
      await expect.poll(async () => (await threadTexts(ui.page))[0]).toBe('hi there');
      // A partial answer first, in the streaming bubble.
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await expect.poll(() => ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['hi there', 'Hello streamed world']);
      expect(await ui.page.locator('.chat-msg--assistant strong').textContent()).toBe('streamed');

      const [sent] = await requestsOf('chat.send');
      expect(sent.params).toMatchObject({ sessionKey: SESSION, message: 'hi there', deliver: false, attachments: [] });
      expect(sent.params.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('stops a streaming answer with "stop": chat.abort with the run, what streamed stays', async () => {
    await seed({ reply: 'one two three four five six seven eight nine ten eleven twelve', chunks: 40, paceMs: 250 });
    const ui = await openChat();
    try {
      await send(ui.page, 'count');
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await send(ui.page, ' Stop ');
      await expect.poll(() => ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      const [sent] = await requestsOf('chat.send');
      const aborts = await requestsOf('chat.abort');
      expect(aborts.map((r) => r.params)).toEqual([{ sessionKey: SESSION, runId: sent.params.idempotencyKey }]);
      expect(await requestsOf('chat.send')).toHaveLength(1);
      const texts = await threadTexts(ui.page);
      expect(texts[0]).toBe('count');
      expect(texts).toHaveLength(2);
      expect('one two three four five six seven eight nine ten eleven twelve'.startsWith(texts[1])).toBe(true);
      expect(texts[1].length).toBeLessThan(60);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('fails a send the gateway never acknowledges after 30 s and keeps the composer usable', async () => {
    await seed({ mode: 'never-ack' });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      // Connected: from here the page's time moves only when the test says.
      await ui.page.clock.pauseAt(await ui.page.evaluate(() => Date.now() + 1_000));
      await send(ui.page, 'anyone there?');
      await expect.poll(async () => (await requestsOf('chat.send')).length).toBe(1);
      await ui.page.clock.runFor(29_999);
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      await ui.page.clock.runFor(1);
      await expect.poll(() => ui.page.locator('.chat-last-error').textContent()).toBe(TIMEOUT_TEXT);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['anyone there?', `错误: ${TIMEOUT_TEXT}`]);

      // Usable again: the next message goes out and is answered.
      await seed({ reply: 'here now', chunks: 1, paceMs: 10 });
      await send(ui.page, 'again');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['anyone there?', `错误: ${TIMEOUT_TEXT}`, 'again', 'here now']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('renders HTML and javascript: links in messages harmless', async () => {
    const hostile = [
      '<img src="x" onerror="window.__pwned = \'img\'">',
      '<script>window.__pwned = "script"</script>',
      '[click me](javascript:window.__pwned=%22markdown-link%22)',
      '<a href="javascript:window.__pwned=\'html-link\'" id="html-link">html link</a>',
      '<a href="JaVaScRiPt:window.__pwned=1">mixed case</a>',
      '<iframe src="data:text/html,<script>parent.__pwned=1</script>"></iframe>',
      '<form action="https://example.com"><button>go</button></form>',
      '[safe](https://example.com/docs)',
    ].join('\n\n');
    await seed({ histories: { [SESSION]: [{ role: 'assistant', content: hostile, timestamp: 1 }] } });
    const ui = await openChat();
    try {
      const bubble = ui.page.locator('.chat-msg--assistant .chat-text');
      await bubble.locator('a[href="https://example.com/docs"]').waitFor();
      expect(await bubble.locator('script, iframe, form, button, [onerror]').count()).toBe(0);
      const links = await bubble.locator('a').evaluateAll((anchors) => anchors.map((a) => ({
        href: a.getAttribute('href'), target: a.getAttribute('target'), rel: a.getAttribute('rel'), text: a.textContent,
      })));
      for (const link of links) expect(link.href ?? '').not.toMatch(/^\s*(javascript|data|vbscript):/i);
      expect(links.find((link) => link.text === 'safe')).toEqual({ href: 'https://example.com/docs', target: '_blank', rel: 'noopener noreferrer', text: 'safe' });
      // Clicking what remains of the hostile links runs nothing.
      for (const text of ['click me', 'html link', 'mixed case']) await bubble.getByText(text).click();
      expect(await ui.page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBeUndefined();
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('drops the messages queued behind the current run on a sequence gap and sends none after the new hello', async () => {
    await seed({ reply: 'a slow answer that keeps streaming for a while', chunks: 45, paceMs: 400 });
    const ui = await openChat();
    try {
      await send(ui.page, 'first');
      await ui.page.locator('.chat-msg--streaming').waitFor();
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);

      const connectionsBefore = (await requestsOf('connect')).length;
      await gateway().control('POST', '/events', { event: 'tick', payload: {} });
      await gateway().control('POST', '/events', { event: 'tick', payload: {}, gap: 1 });
      // The new hello's own requests come after it resumed the queue.
      await expect.poll(async () => (await requestsOf('sessions.subscribe')).length).toBe(2);
      expect((await requestsOf('connect')).length).toBe(connectionsBefore + 1);
      await ui.page.locator('.chat-composer__input').waitFor();
      expect(await ui.page.locator('.chat-queue__item').count()).toBe(0);
      expect((await requestsOf('chat.send')).map((r) => r.params.message)).toEqual(['first']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the pin of the user\'s own just-sent message after a tab switch reloads the history', async () => {
    await seed({ reply: 'noted', chunks: 1, paceMs: 10 });
    const ui = await openChat();
    try {
      await send(ui.page, 'pin me');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['pin me', 'noted']);
      await ui.page.locator('.chat-msg--user [data-action="pin"]').click();
      await ui.page.locator('.chat-msg--user.chat-msg--pinned').waitFor();

      await ui.page.locator('.nav-item[data-tab="overview"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(async () => (await requestsOf('chat.history')).length).toBe(2);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['pin me', 'noted']);
      await ui.page.locator('.chat-msg--user.chat-msg--pinned').waitFor();
      expect(await ui.page.locator('.chat-pinned__item').allTextContents()).toEqual([expect.stringContaining('pin me')]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('opens a long conversation at its newest message', async () => {
    const messages = Array.from({ length: 80 }, (_, i) => ({
      role: i % 2 === 0 ? 'user' : 'assistant', content: `### Message ${i}\n\n${'A line of text.\n\n'.repeat(i % 5)}`, timestamp: 1_767_000_000_000 + i,
    }));
    await seed({ histories: { [SESSION]: messages } });
    const ui = await openChat();
    try {
      await ui.page.locator('.chat-msg h3', { hasText: 'Message 79' }).waitFor({ state: 'attached' });
      await expect.poll(() => ui.page.locator('.chat-thread').evaluate((thread) => thread.scrollHeight - thread.scrollTop - thread.clientHeight))
        .toBeLessThan(2);
      expect(await ui.page.locator('.chat-msg h3', { hasText: 'Message 79' }).isVisible()).toBe(true);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
