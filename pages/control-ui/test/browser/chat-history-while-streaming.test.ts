// The chat in Chromium against a stand-in gateway that keeps the answer so
// far in its history while a run streams (as a gateway may): a history that
// shows such a partial answer does not end a run that still streams, one run
// goes at a time, and the run's final takes the partial copy's place.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, threadTexts } from './chat-page';
import { settled } from './delayed-answers';

const TOKEN = 'chat-partial-history-test-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 120_000;
// Reconnecting waits for the client's back-off; five paced answers follow.
const LONG_WAIT = { timeout: 60_000 };

const { gateway, seed, sentMessages, openChat } = chatSuite(TOKEN);

const echo = (text: string) => `You said: ${text}`;
const switchSession = (page: Page, key: string) => page.evaluate((next) => (document.querySelector('brimvale-app') as unknown as { controllers: { chat: { switchSession(key: string): void } } })
  .controllers.chat.switchSession(next), key);

describe('the chat against a gateway whose history holds the answer in progress', () => {
  it('sends five fast messages one run at a time across a drop while the second streams, each answer once and after its question', async () => {
    await seed({ chunks: 8, paceMs: 250, storeWhileStreaming: true });
    const ui = await openChat();
    try {
      const texts = ['one', 'two', 'three', 'four', 'five'];
      for (const text of texts) await send(ui.page, text);
      await expect.poll(sentMessages, LONG_WAIT).toEqual(['one', 'two']);
      await ui.page.locator('.chat-msg--streaming').waitFor();
      await gateway().control('POST', '/close', { code: 1006 });

      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(texts.flatMap((text) => [text, echo(text)]));
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(texts.flatMap((text) => [text, echo(text)]));
      expect(await sentMessages()).toEqual(texts);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a run streaming across a drop with a message queued: its whole answer comes, then the queued message goes', async () => {
    const answer = 'part1 part2 part3 part4 part5 part6 part7 part8';
    await seed({ reply: answer, chunks: 8, paceMs: 400, storeWhileStreaming: true });
    const ui = await openChat();
    try {
      await send(ui.page, 'first');
      await expect.poll(() => ui.page.locator('.chat-msg--streaming .chat-text').textContent()).toContain('part2');
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      await gateway().control('POST', '/close', { code: 1006 });

      await expect.poll(sentMessages, LONG_WAIT).toEqual(['first', 'second']);
      // The queued message went only once the first answer was whole.
      expect((await threadTexts(ui.page)).slice(0, 2)).toEqual(['first', answer]);
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['first', answer, 'second', answer]);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['first', answer, 'second', answer]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows an answer once, after its question, when the user switched to another session and back while it streamed', async () => {
    const answer = 'part1 part2 part3 part4 part5 part6 part7 part8';
    await seed({ reply: answer, chunks: 8, paceMs: 400, storeWhileStreaming: true });
    const ui = await openChat();
    try {
      await send(ui.page, 'question');
      await expect.poll(() => ui.page.locator('.chat-msg--streaming .chat-text').textContent()).toContain('part2');
      await switchSession(ui.page, 'agent:main:other');
      await settled(ui.page);
      await switchSession(ui.page, 'agent:main:main');
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['question', answer]);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['question', answer]);
      // A later send starts after it, as usual.
      await send(ui.page, 'next');
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['question', answer, 'next', answer]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
