// The chat in Chromium when the user comes back to a session whose run still
// streams, against a stand-in gateway that keeps the answer so far in its
// history and (as the protocol allows) may not repeat a send's key: the page
// follows that run's deltas in one bubble, its final takes the bubble's
// place once, after its question, and nothing queued goes out meanwhile; a
// run another tab asked shows that tab's question above it.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, threadTexts } from './chat-page';
import { delayAnswers, settled } from './delayed-answers';

const TOKEN = 'chat-return-mid-run-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 120_000;
const LONG_WAIT = { timeout: 60_000 };
const ANSWER = 'part1 part2 part3 part4 part5 part6 part7 part8 part9 part10';

const { gateway, seed, sentMessages, openChat } = chatSuite(TOKEN);

const switchSession = (page: Page, key: string) => page.evaluate((next) => (document.querySelector('brimvale-app') as unknown as { controllers: { chat: { switchSession(key: string): void } } })
  .controllers.chat.switchSession(next), key);
const streamed = (page: Page) => page.locator('.chat-msg--streaming .chat-text').textContent();
const assistantBubbles = (page: Page) => page.locator('.chat-thread .chat-msg--assistant').count();

describe('coming back to a session while its run streams', () => {
  it.each([
    ['the gateway repeats the send\'s key', true],
    ['the gateway does not repeat the send\'s key', false],
  ])('follows the run in one bubble until its final, which shows once after its question (%s)', async (_name, echoKeys) => {
    await seed({ reply: ANSWER, chunks: 10, paceMs: 400, storeWhileStreaming: true, echoKeys });
    const ui = await openChat();
    try {
      await send(ui.page, 'question');
      await expect.poll(() => streamed(ui.page)).toContain('part2');
      await switchSession(ui.page, 'agent:main:other');
      await settled(ui.page);
      await switchSession(ui.page, 'agent:main:main');
      // The answer goes on growing on the page, in one bubble.
      await expect.poll(() => streamed(ui.page), LONG_WAIT).toMatch(/part[5-9]/);
      expect(await assistantBubbles(ui.page)).toBe(1);
      // A message typed meanwhile waits for the run.
      await send(ui.page, 'next');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['next']);
      expect(await sentMessages()).toEqual(['question']);

      await expect.poll(sentMessages, LONG_WAIT).toEqual(['question', 'next']);
      expect((await threadTexts(ui.page)).slice(0, 2)).toEqual(['question', ANSWER]);
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['question', ANSWER, 'next', ANSWER]);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['question', ANSWER, 'next', ANSWER]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows the answer once, after its question, when a drop with a message queued came before the switch (keys not repeated)', async () => {
    await seed({ reply: ANSWER, chunks: 10, paceMs: 400, storeWhileStreaming: true, echoKeys: false });
    const ui = await openChat();
    try {
      await send(ui.page, 'first');
      await expect.poll(() => streamed(ui.page)).toContain('part2');
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      await gateway().control('POST', '/close', { code: 1006 });
      await expect.poll(() => streamed(ui.page), LONG_WAIT).toContain('part4');
      await switchSession(ui.page, 'agent:main:other');
      await settled(ui.page);
      await switchSession(ui.page, 'agent:main:main');
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['first', ANSWER]);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['first', ANSWER]);
      // The queued message went back into the composer on the switch, unsent.
      expect(await ui.page.locator('.chat-composer__input').inputValue()).toBe('second');
      expect(await sentMessages()).toEqual(['first']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    ['with no message queued', false],
    ['after a drop with a message queued', true],
  ])('shows the answer once when the history, slow on its way back, still holds the answer so far after the final came (keys not repeated, %s)', async (_name, drop) => {
    await seed({ reply: ANSWER, chunks: 8, paceMs: 400, storeWhileStreaming: true, echoKeys: false });
    // The history answers at once and reaches the page 3 s later: after the run's final.
    const history = delayAnswers('chat.history', 3_000);
    const ui = await openChat({ beforeLoad: history.install });
    try {
      await send(ui.page, 'first');
      await expect.poll(() => streamed(ui.page)).toContain('part2');
      if (drop) {
        await send(ui.page, 'second');
        await gateway().control('POST', '/close', { code: 1006 });
        await expect.poll(() => streamed(ui.page), LONG_WAIT).toContain('part4');
      }
      await switchSession(ui.page, 'agent:main:other');
      await settled(ui.page);
      await switchSession(ui.page, 'agent:main:main');
      // Every history asked for reached the page, the one of the return last.
      // The page may ask again meanwhile (the final came), so the count asked
      // is read anew at each look.
      await expect.poll(async () => (await gateway().requestsOf('chat.history')).length).toBeGreaterThanOrEqual(3);
      const allDelivered = async () => history.delivered() === (await gateway().requestsOf('chat.history')).length;
      await expect.poll(allDelivered, LONG_WAIT).toBe(true);
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['first', ANSWER]);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['first', ANSWER]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    ['the gateway repeats the send\'s key', true],
    ['the gateway does not repeat the send\'s key', false],
  ])('shows the question another tab asked above the run it follows, and a message typed meanwhile after its answer (%s)', async (_name, echoKeys) => {
    await seed({ reply: ANSWER, chunks: 10, paceMs: 400, storeWhileStreaming: true, echoKeys });
    const ui = await openChat();
    try {
      const first = ui.page;
      const second = await first.context().newPage();
      await second.goto(first.url());
      await second.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
      await settled(second);
      await send(first, 'question');
      await expect.poll(() => streamed(second)).toContain('part2');
      // The question shows while the answer grows, in one bubble.
      await expect.poll(() => threadTexts(second)).toEqual(['question']);
      expect(await assistantBubbles(second)).toBe(1);
      await send(second, 'typed here');
      await expect.poll(() => second.locator('.chat-queue__text').allTextContents()).toEqual(['typed here']);

      await expect.poll(sentMessages, LONG_WAIT).toEqual(['question', 'typed here']);
      await expect.poll(() => threadTexts(second), LONG_WAIT).toEqual(['question', ANSWER, 'typed here', ANSWER]);
      // The tab that asked first shows the other tab's question before its answer too.
      await expect.poll(() => threadTexts(first), LONG_WAIT).toEqual(['question', ANSWER, 'typed here', ANSWER]);
      await settled(second);
      expect(await threadTexts(second)).toEqual(['question', ANSWER, 'typed here', ANSWER]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
