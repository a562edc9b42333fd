// The chat in Chromium against a stand-in gateway that stops answering for a
// while (SIGSTOP) and then goes on: a stop it does not answer ends the run on
// the page and holds the queue until the gateway shows the run ended; a send
// that timed out meanwhile is not unsent once the gateway takes it and holds
// the queue until then (Stop stops it), a resend of it runs nothing new and goes before the
// queue, and a session action it does not answer leaves nothing busy (a compaction,
// which asks a model, waits longer, and shows its late success).
import { describe, expect, it } from 'vitest';
import { chatSuite, send, sendUntilTimedOut, SEND_TIMEOUT_MS, SEND_TIMEOUT_NOTE, threadTexts } from './chat-page';

const TOKEN = 'chat-paused-gateway-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 120_000;
const ABORT_TIMEOUT_MS = 10_000;
const SESSION_ACTION_TIMEOUT_MS = 30_000;
const COMPACT_TIMEOUT_MS = 300_000;
const ACTION_UNANSWERED = 'The gateway did not answer in time. Check the connection and try again.';
const STOP_UNANSWERED = 'The gateway did not answer the stop in time; the answer is taken as stopped here. Queued messages wait until the gateway shows it ended.';

const { gateway, seed, sentMessages, openChat, transcript } = chatSuite(TOKEN);

describe('a gateway that stops answering for a while', () => {
  it('lets Stop end the run on the page with a note, what streamed staying, and sends the queued message once the gateway shows the run ended', async () => {
    await seed({ reply: 'part1 part2 part3 part4 part5 part6', chunks: 6, paceMs: 300 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      await send(ui.page, 'first');
      await expect.poll(() => ui.page.locator('.chat-msg--streaming .chat-text').textContent()).toContain('part2');
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      gateway().pause();
      await ui.page.locator('.chat-composer__stop').click();

      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      await expect.poll(async () => (await threadTexts(ui.page)).length).toBe(3);
      // What streamed up to the stop (a delta already on its way at the pause may be in it).
      const streamed = (await threadTexts(ui.page))[1];
      expect(streamed).toMatch(/^part1 part2/);
      expect(await threadTexts(ui.page)).toEqual(['first', streamed, STOP_UNANSWERED]);
      expect(await ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      // Held: the gateway may still run the answer.
      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      expect(await ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);

      gateway().resume();
      // The late stop ends the run there: the queue moves, once.
      await expect.poll(sentMessages).toEqual(['first', 'second']);
      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      await expect.poll(() => ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      expect(await sentMessages()).toEqual(['first', 'second']);
      expect(await ui.page.locator('.chat-queue__text').count()).toBe(0);
      expect((await threadTexts(ui.page)).slice(0, 4)).toEqual(['first', streamed, STOP_UNANSWERED, 'second']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    ['left as it is', false],
    ['sent again before the gateway answers', true],
  ])('takes a send that timed out once it answers, its mark and error gone and the question held once (%s)', async (_name, resend) => {
    await seed({ reply: 'the answer', chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await sendUntilTimedOut(ui.page, 'hello');
      if (resend) {
        await ui.page.locator('[data-action="resend"]').click();
        await expect.poll(() => threadTexts(ui.page)).toEqual(['hello']);
      }

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['hello', 'the answer']);
      expect(await ui.page.locator('[data-action="resend"]').count()).toBe(0);
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      const keys = (await gateway().requestsOf('chat.send')).map((params) => params.idempotencyKey);
      expect(keys).toHaveLength(resend ? 2 : 1);
      expect(new Set(keys).size).toBe(1);
      expect(await transcript()).toEqual(['user:hello', 'assistant:the answer']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('holds the queue behind a send that timed out until the gateway answers it: one run at a time, in order', async () => {
    await seed({ reply: 'the answer', chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await send(ui.page, 'one');
      await send(ui.page, 'two');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['two']);
      await ui.page.clock.runFor(SEND_TIMEOUT_MS);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', SEND_TIMEOUT_NOTE]);
      // The gateway may run "one" yet: "two" stays queued, and the composer still queues.
      await ui.page.clock.runFor(SEND_TIMEOUT_MS);
      expect(await ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['two']);
      expect(await ui.page.locator('.chat-composer__send').textContent()).toBe('Queue');

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', 'the answer', 'two', 'the answer']);
      expect(await sentMessages()).toEqual(['one', 'two']);
      expect(await transcript()).toEqual(['user:one', 'assistant:the answer', 'user:two', 'assistant:the answer']);
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    // Taken back into the composer and sent as it was: the gateway's late take of the first is that question.
    ['taken back into the composer and sent unchanged', null, true, ['user:one', 'assistant:the answer']],
    ['dismissed, then another message sent', 'two', true, ['user:one', 'assistant:the answer', 'user:two', 'assistant:the answer']],
    // Asked twice by the user; with no key repeated, the thread must not take the second for the first.
    ['dismissed, then the same text sent again to a gateway that repeats no keys', 'one', false, ['user:one', 'assistant:the answer', 'user:one', 'assistant:the answer']],
  ])('keeps holding a timed-out send %s: each question runs once, one at a time', async (_name, next, echoKeys, expected) => {
    await seed({ reply: 'the answer', chunks: 2, paceMs: 100, echoKeys });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await sendUntilTimedOut(ui.page, 'one');
      if (next === null) {
        await ui.page.locator('[data-action="edit"]').click();
        await ui.page.locator('.chat-composer__input').press('Enter');
      } else {
        await ui.page.locator('[data-action="dismiss"]').click();
        await send(ui.page, next);
      }
      await expect.poll(() => ui.page.locator('.chat-queue__text').count()).toBe(1);

      gateway().resume();
      await expect.poll(transcript).toEqual(expected);
      await expect.poll(() => threadTexts(ui.page)).toEqual(expected.map((line) => line.slice(line.indexOf(':') + 1)));
      expect(await ui.page.locator('.chat-queue__text').count()).toBe(0);
      // Taken after all: its time-out error went with it.
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows Stop while a timed-out send is held, and Stop stops that send, not the session: its run ends there, then the queue moves', async () => {
    await seed({ reply: 'part1 part2 part3', chunks: 3, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await send(ui.page, 'one');
      await send(ui.page, 'two');
      await ui.page.clock.runFor(SEND_TIMEOUT_MS);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', SEND_TIMEOUT_NOTE]);
      await ui.page.locator('.chat-composer__stop').click();

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', 'two', 'part1 part2 part3']);
      const [key] = (await gateway().requestsOf('chat.send')).map((params) => params.idempotencyKey);
      expect((await gateway().requestsOf('chat.abort')).map((params) => params.runId)).toEqual([key]);
      expect(await sentMessages()).toEqual(['one', 'two']);
      expect((await transcript()).filter((line) => line.startsWith('user:'))).toEqual(['user:one', 'user:two']);
      expect(await ui.page.locator('[data-action="resend"]').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('sends a timed-out message sent again before what was queued behind it, under its first key', async () => {
    await seed({ chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await sendUntilTimedOut(ui.page, 'hello');
      // The timed-out send holds the queue: a new question waits behind it, and its resend goes first.
      await send(ui.page, 'other');
      await ui.page.locator('[data-action="resend"]').click();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['hello']);
      expect(await ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['other']);

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['hello', 'You said: hello', 'other', 'You said: other']);
      await ui.page.clock.runFor(SEND_TIMEOUT_MS);
      expect(await sentMessages()).toEqual(['hello', 'hello', 'other']);
      const keys = (await gateway().requestsOf('chat.send')).map((params) => params.idempotencyKey);
      expect(keys[0]).toBe(keys[1]);
      expect(await ui.page.locator('.chat-queue__text').count()).toBe(0);
      // One run after the other there: each question and answer once, in order.
      expect(await transcript()).toEqual(['user:hello', 'assistant:You said: **hello**', 'user:other', 'assistant:You said: **other**']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows compaction running no longer than its bound, with a note, and a late success shows it done', async () => {
    await seed({});
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await ui.page.getByRole('button', { name: 'Compact' }).click();
      await expect.poll(() => ui.page.locator('.chat-compact-notice').textContent()).toBe('Compacting…');
      // Compaction asks a model: the other actions' bound does not end it.
      await ui.page.clock.runFor(SESSION_ACTION_TIMEOUT_MS);
      expect(await ui.page.locator('.chat-compact-notice').textContent()).toBe('Compacting…');
      await ui.page.clock.runFor(COMPACT_TIMEOUT_MS - SESSION_ACTION_TIMEOUT_MS);
      await expect.poll(() => ui.page.locator('.chat-compact-notice').count()).toBe(0);
      await expect.poll(() => ui.page.locator('.chat-last-error').textContent()).toContain(ACTION_UNANSWERED);

      gateway().resume();
      await expect.poll(() => ui.page.locator('.chat-compact-notice').textContent()).toBe('Context compacted.');
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
