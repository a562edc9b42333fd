// The chat in Chromium against the stand-in gateway: a send streamed to its
// final answer, stop during a stream, the 30 s acknowledgement time-out (on
// Playwright's clock), a table of hostile markdown rendered harmless (HTML
// in it as its text), and a sequence gap that drops the messages queued
// behind the current run.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, sendAndStop, threadTexts } from './chat-page';
import { HOSTILE_MARKDOWN } from './hostile-markdown';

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

const { gateway, seed, openChat } = chatSuite(TOKEN);
const requestsOf = async (method: string) => (await gateway().control<{ requests: RecordedRequest[] }>('GET', '/requests'))
  .requests.filter((r) => r.method === method);

// A conversation of `count` messages, each a heading and a few lines.
const conversation = (count: number) => Array.from({ length: count }, (_, i) => ({
  role: i % 2 === 0 ? 'user' : 'assistant', content: `### Message ${i}\n\n${'A line of text.\n\n'.repeat(i % 5)}`, timestamp: 1_767_000_000_000 + i,
}));

interface ChatApp { controllers: { chat: { handleChatEvent(payload: unknown): void; switchSession(key: string): void } }; updateComplete: Promise<unknown> }

const distanceFromBottom = (page: Page) => page.locator('.chat-thread').evaluate((thread) => thread.scrollHeight - thread.scrollTop - thread.clientHeight);

// Waits for `count` frames of the page to be rendered.
const frames = (page: Page, count: number) => page.evaluate((n) => new Promise<void>((resolve) => {
  const next = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
  next(n);
}), count);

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

  it('stops an answer whose stop came before the gateway had taken its send, and sends what was queued only after that stop', async () => {
    const answer = 'one two three four five six seven eight';
    await seed({ reply: answer, chunks: 8, paceMs: 250 });
    const ui = await openChat();
    try {
      // The gateway takes each send a while after it comes; the stop overtakes it.
      await gateway().control('PUT', '/scenario', { delays: { 'chat.send': 1_000 } });
      await send(ui.page, 'count');
      await send(ui.page, 'stop');
      await send(ui.page, 'next');
      await expect.poll(async () => (await threadTexts(ui.page)).slice(-2), { timeout: 20_000 }).toEqual(['next', answer]);
      expect(await requestsOf('chat.abort')).toHaveLength(2);
      // At the gateway too the first answer was cut short: one whole answer, the one to "next".
      const { result } = await gateway().control<{ result: { messages: { role: string; content: { text?: string }[] }[] } }>('POST', '/call/chat.history', { sessionKey: SESSION });
      const stored = result.messages.map((message) => message.content[0]?.text ?? '');
      expect(stored.filter((text) => text === answer)).toHaveLength(1);
      expect(stored.slice(-2)).toEqual(['next', answer]);
      expect(ui.pageErrors).toEqual([]);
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

      // Usable again: the next message goes out and is answered, once the gateway, awake, answered
      // the check asked at the time-out and a while passed without word of the send.
      await seed({ reply: 'here now', chunks: 1, paceMs: 10 });
      await send(ui.page, 'again');
      await expect.poll(async () => {
        await ui.page.clock.runFor(1_000);
        return threadTexts(ui.page);
      }).toEqual(['anyone there?', `错误: ${TIMEOUT_TEXT}`, 'again', 'here now']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('renders a table of hostile markdown to the DOM it makes of it, with nothing that runs', async () => {
    const messages = HOSTILE_MARKDOWN.map(({ markdown }, i) => ({ role: 'assistant', content: markdown, timestamp: 1_700_000_000_000 + i * 1000 }));
    await seed({ histories: { [SESSION]: messages } });
    const ui = await openChat();
    try {
      const rendered = ui.page.locator('.chat-msg--assistant .chat-text:not(.chat-text--plain)');
      await expect.poll(() => rendered.count()).toBe(HOSTILE_MARKDOWN.length);
      const shown = await rendered.evaluateAll((nodes) => nodes.map((node) => {
        const copy = node.cloneNode(true) as Element;
        const walker = document.createTreeWalker(copy, NodeFilter.SHOW_COMMENT);
        const comments: Node[] = [];
        while (walker.nextNode()) comments.push(walker.currentNode);
        for (const comment of comments) comment.parentNode!.removeChild(comment);
        return copy.innerHTML;
      }));
      expect(HOSTILE_MARKDOWN.map(({ name }, i) => ({ name, html: shown[i] }))).toEqual(HOSTILE_MARKDOWN.map(({ name, html }) => ({ name, html })));

      // Nothing runs: no handler, no unsafe address, and touching what remains does nothing.
      const unsafe = await ui.page.locator('.chat-thread *').evaluateAll((nodes) => nodes.flatMap((node) => [...node.attributes]
        .filter((attribute) => /^on/i.test(attribute.name) || /^\s*(javascript|data|vbscript):/i.test(attribute.value))
        .map((attribute) => `${node.tagName} ${attribute.name}=${attribute.value}`)));
      expect(unsafe).toEqual([]);
      await ui.page.locator('.chat-msg--assistant .chat-text *').evaluateAll((nodes) => {
        for (const node of nodes as HTMLElement[]) {
          for (const type of ['mouseover', 'pointerenter', 'focus', 'toggle', 'error', 'load']) node.dispatchEvent(new Event(type));
          node.click();
        }
      });
      expect(await ui.page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBeUndefined();
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows a message the markdown renderer cannot or should not take as its plain text, and every other message as usual', async () => {
    const unrenderable = [
      '>'.repeat(2000),
      `${'- '.repeat(3000)}deep`,
      `${'> '.repeat(51)}fifty-one quotes deep`,
      '*a'.repeat(15_000),
    ];
    const messages = ['first **normal** message', ...unrenderable, 'last *normal* message']
      .map((content, i) => ({ role: 'assistant', content, timestamp: 1_767_000_000_000 + i }));
    await seed({ histories: { [SESSION]: messages }, reply: 'an answer', chunks: 2, paceMs: 50 });
    const ui = await openChat();
    try {
      const expected = ['first normal message', ...unrenderable, 'last normal message'];
      await expect.poll(() => threadTexts(ui.page)).toEqual(expected);
      expect(await ui.page.locator('.chat-msg .markdown-plain').allTextContents()).toEqual(unrenderable);
      expect(await ui.page.locator('.chat-msg strong, .chat-msg em').allTextContents()).toEqual(['normal', 'normal']);

      await send(ui.page, 'hello');
      await expect.poll(() => threadTexts(ui.page)).toEqual([...expected, 'hello', 'an answer']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('drops the messages queued behind the current run on a sequence gap, back into the composer, and sends none after the new hello', async () => {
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
      // What was typed is not lost: it waits in the composer to be sent again.
      expect(await ui.page.locator('.chat-composer__input').inputValue()).toBe('second');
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

  it('keeps the pin and the hidden mark of a stopped answer after a tab switch reloads the history', async () => {
    await seed({ reply: 'one two three four five six seven eight nine ten eleven twelve', chunks: 40, paceMs: 250 });
    const ui = await openChat();
    const reloadHistory = async (loads: number) => {
      await ui.page.locator('.nav-item[data-tab="overview"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(async () => (await requestsOf('chat.history')).length).toBe(loads);
    };
    try {
      const stopped = await sendAndStop(ui.page, 'count');
      await ui.page.locator('.chat-msg--assistant [data-action="pin"]').click();
      await ui.page.locator('.chat-msg--assistant.chat-msg--pinned').waitFor();

      await reloadHistory(2);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['count', stopped]);
      await ui.page.locator('.chat-msg--assistant.chat-msg--pinned').waitFor();

      await ui.page.locator('.chat-msg--assistant [data-action="hide"]').click();
      await ui.page.locator('.chat-hide-confirm [data-action="confirm"]').click();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['count']);
      await reloadHistory(3);
      await expect.poll(() => ui.page.locator('.chat-msg--user').count()).toBe(1);
      expect(await threadTexts(ui.page)).toEqual(['count']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('opens a long conversation at its newest message and leaves a reader who scrolls up just after a render there', async () => {
    await seed({ histories: { [SESSION]: conversation(80) } });
    const ui = await openChat();
    try {
      await ui.page.locator('.chat-msg h3', { hasText: 'Message 79' }).waitFor({ state: 'attached' });
      await expect.poll(() => distanceFromBottom(ui.page)).toBeLessThan(2);
      expect(await ui.page.locator('.chat-msg h3', { hasText: 'Message 79' }).isVisible()).toBe(true);
      await expect.poll(() => ui.page.locator('.chat-thread .chat-msg').count()).toBe(80);

      // An answer of another run arrives; the reader turns the wheel up at once.
      await ui.page.evaluate(async (sessionKey) => {
        const app = document.querySelector('brimvale-app') as unknown as ChatApp;
        app.controllers.chat.handleChatEvent({ sessionKey, runId: 'elsewhere', state: 'final', message: { role: 'assistant', content: 'news' } });
        await app.updateComplete;
        const thread = document.querySelector('.chat-thread')!;
        thread.dispatchEvent(new WheelEvent('wheel', { deltaY: -300, bubbles: true }));
        thread.scrollTop = 100;
      }, SESSION);
      await frames(ui.page, 5);
      expect(await ui.page.locator('.chat-thread').evaluate((thread) => thread.scrollTop)).toBe(100);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a reader where they were across a dropped connection, and a reader at the newest message there', async () => {
    await seed({ histories: { [SESSION]: conversation(150) } });
    const ui = await openChat();
    // The first message whose bottom is below the thread's top, and how far its top is from the thread's.
    const place = () => ui.page.locator('.chat-thread').evaluate((thread) => {
      const top = thread.getBoundingClientRect().top;
      const message = [...thread.querySelectorAll('.chat-msg')].find((node) => node.getBoundingClientRect().bottom > top)!;
      return { text: message.querySelector('h3')!.textContent, offset: Math.round(message.getBoundingClientRect().top - top) };
    });
    const dropConnection = async (connections: number) => {
      await gateway().control('POST', '/events', { event: 'tick', payload: {} });
      await gateway().control('POST', '/events', { event: 'tick', payload: {}, gap: 1 });
      await expect.poll(async () => (await requestsOf('chat.history')).length).toBe(connections);
      await ui.page.locator('.chat-msg h3', { hasText: 'Message 149' }).waitFor({ state: 'attached' });
      await frames(ui.page, 3);
    };
    try {
      await expect.poll(() => ui.page.locator('.chat-thread .chat-msg').count()).toBe(150);
      await expect.poll(() => distanceFromBottom(ui.page)).toBeLessThan(2);
      await dropConnection(2);
      expect(await distanceFromBottom(ui.page)).toBeLessThan(2);

      await ui.page.locator('.chat-thread').hover();
      await ui.page.mouse.wheel(0, -2500);
      await expect.poll(() => distanceFromBottom(ui.page)).toBeGreaterThan(2000);
      await expect.poll(async () => {
        const before = await distanceFromBottom(ui.page);
        await frames(ui.page, 3);
        return (await distanceFromBottom(ui.page)) - before;
      }).toBe(0);
      const reading = await place();
      await dropConnection(3);
      expect(await place()).toEqual(reading);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  describe('a history longer than a screen, its older messages held back (the page\'s idle callbacks run only when the test says)', () => {
    const LONG = 'agent:main:long';

    // Idle callbacks wait in a queue of the page's until released.
    function holdIdleCallbacks(page: Page) {
      return page.addInitScript(() => {
        const held: IdleRequestCallback[] = [];
        const page = window as unknown as { __releaseIdle: () => Promise<void> };
        window.requestIdleCallback = (callback) => held.push(callback);
        window.cancelIdleCallback = (handle) => { held[handle - 1] = () => {}; };
        page.__releaseIdle = async () => {
          for (let next = 0; next < held.length; next += 1) {
            held[next]({ didTimeout: false, timeRemaining: () => 10 });
            await new Promise((resolve) => requestAnimationFrame(resolve));
          }
        };
      });
    }

    async function openHeld(localStorage: Record<string, string> = {}) {
      await seed({ histories: { [LONG]: conversation(200) } });
      const ui = await openChat({ beforeLoad: holdIdleCallbacks, localStorage });
      await ui.page.evaluate((key) => (document.querySelector('brimvale-app') as unknown as ChatApp).controllers.chat.switchSession(key), LONG);
      await ui.page.locator('.chat-msg h3', { hasText: 'Message 199' }).waitFor();
      await expect.poll(() => distanceFromBottom(ui.page)).toBeLessThan(2);
      return ui;
    }

    it('shows the newest screenful first, then the rest without moving what a reader who scrolled up reads', async () => {
      const ui = await openHeld();
      try {
        const shownFirst = await ui.page.locator('.chat-thread .chat-msg').count();
        expect(shownFirst).toBeGreaterThanOrEqual(12);
        expect(shownFirst).toBeLessThan(200);
        await ui.page.locator('.chat-thread').hover();
        await ui.page.mouse.wheel(0, -300);
        await expect.poll(() => distanceFromBottom(ui.page)).toBeGreaterThan(200);
        // The wheel scrolls smoothly: wait until it has stopped.
        await expect.poll(async () => {
          const before = await distanceFromBottom(ui.page);
          await frames(ui.page, 3);
          return (await distanceFromBottom(ui.page)) - before;
        }).toBe(0);
        const reading = ui.page.locator('.chat-msg h3', { hasText: 'Message 195' });
        const before = await reading.evaluate((node) => node.getBoundingClientRect().top);

        await ui.page.evaluate(() => (window as unknown as { __releaseIdle: () => Promise<void> }).__releaseIdle());
        expect(await ui.page.locator('.chat-thread .chat-msg').count()).toBe(200);
        await frames(ui.page, 2);
        expect(Math.abs(await reading.evaluate((node) => node.getBoundingClientRect().top) - before)).toBeLessThan(1);
      } finally {
        await ui.close();
      }
    }, TEST_TIMEOUT_MS);

    it('renders an older message first for a jump to it when pinned and for a search', async () => {
      const ui = await openHeld({ [`brimvale:pinned:${LONG}`]: JSON.stringify(['user:1767000000000']) });
      try {
        const oldest = ui.page.locator('.chat-msg h3', { hasText: /^Message 0$/ });
        expect(await oldest.count()).toBe(0);
        await ui.page.locator('.chat-pinned__item').click();
        await expect.poll(() => oldest.isVisible()).toBe(true);

        await ui.page.evaluate((key) => (document.querySelector('brimvale-app') as unknown as ChatApp).controllers.chat.switchSession(key), SESSION);
        await ui.page.evaluate((key) => (document.querySelector('brimvale-app') as unknown as ChatApp).controllers.chat.switchSession(key), LONG);
        await ui.page.locator('.chat-msg h3', { hasText: 'Message 199' }).waitFor();
        expect(await oldest.count()).toBe(0);
        await ui.page.locator('.chat-search').fill('Message 2');
        await expect.poll(() => ui.page.locator('.chat-thread .chat-msg h3').allTextContents())
          .toEqual(['Message 2', ...Array.from({ length: 10 }, (_, i) => `Message ${20 + i}`)]);
      } finally {
        await ui.close();
      }
    }, TEST_TIMEOUT_MS);
  });
});
