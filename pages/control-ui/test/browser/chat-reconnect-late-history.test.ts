// The chat in Chromium against the stand-in gateway when the connection
// drops during a run (what was queued goes out when that run ends, in
// order, before anything typed later) and when a history answer reaches the
// page late (the gateway took its copy at the request; what the thread
// gained since stays).
import { describe, expect, it } from 'vitest';
import { chatSuite, send, threadTexts } from './chat-page';
import { delayAnswers, settled } from './delayed-answers';

const TOKEN = 'chat-late-test-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 90_000;
const HISTORY_DELAY_MS = 2_500;
// Reconnecting waits for the client's back-off.
const RECONNECT_WAIT = { timeout: 30_000 };

const { gateway, seed, sentMessages, historyRequests, openChat } = chatSuite(TOKEN);

const delayHistoryAnswers = (ms: number) => delayAnswers('chat.history', ms);

describe('the chat across a dropped connection and late history answers', () => {
  it('sends what was queued during a run when that run ends after a drop, before anything typed later', async () => {
    await seed({ reply: 'a slow answer that keeps streaming for a while', chunks: 20, paceMs: 300 });
    const ui = await openChat();
    try {
      await send(ui.page, 'first');
      await ui.page.locator('.chat-msg--streaming').waitFor();
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      const subscribed = (await gateway().requestsOf('sessions.subscribe')).length;

      await gateway().control('POST', '/close', { code: 4000, reason: 'dropped' });
      // Connected again, and the history asked for then is in: the run still streams, the queue waits.
      await expect.poll(async () => (await gateway().requestsOf('sessions.subscribe')).length, RECONNECT_WAIT).toBe(subscribed + 1);
      await expect.poll(historyRequests, RECONNECT_WAIT).toBe(2);
      await settled(ui.page);
      expect(await sentMessages()).toEqual(['first']);
      expect(await ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);

      await expect.poll(sentMessages, RECONNECT_WAIT).toEqual(['first', 'second']);
      expect(await threadTexts(ui.page)).toEqual(['first', 'a slow answer that keeps streaming for a while', 'second']);
      await send(ui.page, 'third');
      await expect.poll(sentMessages, RECONNECT_WAIT).toEqual(['first', 'second', 'third']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a message sent while the opening history is on its way, and its answer', async () => {
    await seed({ reply: 'an answer', chunks: 1, paceMs: 10, histories: { 'agent:main:main': [] } });
    const history = delayHistoryAnswers(HISTORY_DELAY_MS);
    const ui = await openChat({ beforeLoad: history.install });
    try {
      await expect.poll(historyRequests).toBe(1);
      await send(ui.page, 'early');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['early', 'an answer']);
      expect(history.delivered()).toBe(0);
      // The late answer held neither: both stay, once each.
      await expect.poll(history.delivered, { timeout: 10_000 }).toBe(1);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['early', 'an answer']);

      // A reload whose answer holds them shows each once.
      await ui.page.locator('.nav-item[data-tab="overview"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(history.delivered, { timeout: 10_000 }).toBe(2);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['early', 'an answer']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the final answer of a stream that ended while the history asked for on coming back was on its way', async () => {
    await seed({ reply: 'the whole final answer', chunks: 6, paceMs: 300, histories: { 'agent:main:main': [] } });
    const history = delayHistoryAnswers(HISTORY_DELAY_MS);
    const ui = await openChat({ beforeLoad: history.install });
    try {
      await expect.poll(history.delivered, { timeout: 10_000 }).toBe(1);
      await send(ui.page, 'tell me');
      await ui.page.locator('.chat-msg--streaming').waitFor();
      await ui.page.locator('.nav-item[data-tab="overview"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(historyRequests).toBe(2);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['tell me', 'the whole final answer']);
      // The history answer, taken during the stream, arrives after the final.
      expect(history.delivered()).toBe(1);
      await expect.poll(history.delivered, { timeout: 10_000 }).toBe(2);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['tell me', 'the whole final answer']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
