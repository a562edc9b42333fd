// The chat in Chromium when the user leaves a session while the gateway may
// still be running something there (a send unanswered, a send whose
// acknowledgement timed out, a run streaming, a run whose stop went
// unanswered) and comes back: the session is still busy on return (Stop
// shows, a new message waits in the queue), so the gateway never runs two of
// the session's runs at once, and a stop the user asked is not forgotten.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, sendUntilTimedOut, SEND_TIMEOUT_MS, SEND_TIMEOUT_NOTE, threadTexts } from './chat-page';
import { settled } from './delayed-answers';

const TOKEN = 'chat-session-return-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 120_000;
const LONG_WAIT = { timeout: 60_000 };
const ABORT_TIMEOUT_MS = 10_000;
const SEND_SETTLE_MS = 5_000;
// Longer than a reload of the page takes on a busy machine.
const SLOW_SEND_MS = 8_000;
const STOP_UNANSWERED = 'The gateway did not answer the stop in time; the answer is taken as stopped here. Queued messages wait until the gateway shows it ended.';
const MAIN = 'agent:main:main';
const OTHER = 'agent:main:other';
const ANSWER = 'the answer';
const CUT_BY_RELOAD = '错误: The page was reloaded before the gateway confirmed this message. If no answer comes, send it again.';
const RESTARTED = 'The gateway restarted; the answer in progress was lost. Send the question again if you still need it.';

const { gateway, seed, sentMessages, openChat, transcript } = chatSuite(TOKEN);

const switchSession = (page: Page, key: string) => page.evaluate((next) => (document.querySelector('brimvale-app') as unknown as { controllers: { chat: { switchSession(key: string): void } } })
  .controllers.chat.switchSession(next), key);
const roundTrip = async (page: Page) => {
  await switchSession(page, OTHER);
  await settled(page);
  await switchSession(page, MAIN);
  await settled(page);
};
const reloadChat = async (page: Page) => {
  await page.reload();
  await page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
};
const queued = (page: Page) => page.locator('.chat-queue__text').allTextContents();
const composerText = (page: Page) => page.locator('.chat-composer__input').inputValue();
const stopShown = (page: Page) => page.locator('.chat-composer__stop').count();
const streamed = (page: Page) => page.locator('.chat-msg--streaming .chat-text').textContent();
const ONE_AFTER_THE_OTHER = ['user:one', `assistant:${ANSWER}`, 'user:two', `assistant:${ANSWER}`];

describe('coming back to a session the gateway may still be busy with', () => {
  // While the gateway is paused nothing of it can be read (its control port
  // is the same process): what it ran is checked after it resumes.
  it.each([
    ['a send whose acknowledgement timed out before the user left', 'before'],
    ['a send still waiting for its acknowledgement', 'never'],
    ['a send whose acknowledgement timed out while the user was away', 'away'],
  ])('keeps %s holding the queue, so the next message goes only after its answer', async (_name, timeOut) => {
    await seed({ reply: ANSWER, chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await send(ui.page, 'one');
      if (timeOut === 'before') {
        await ui.page.clock.runFor(SEND_TIMEOUT_MS);
        await expect.poll(() => threadTexts(ui.page)).toEqual(['one', SEND_TIMEOUT_NOTE]);
        expect(await stopShown(ui.page)).toBe(1);
      }
      await switchSession(ui.page, OTHER);
      await settled(ui.page);
      if (timeOut === 'away') await ui.page.clock.runFor(SEND_TIMEOUT_MS);
      await switchSession(ui.page, MAIN);
      await settled(ui.page);

      // The gateway may still run "one": Stop is offered, and "two" waits.
      expect(await stopShown(ui.page)).toBe(1);
      await send(ui.page, 'two');
      await expect.poll(() => queued(ui.page)).toEqual(['two']);

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['one', ANSWER, 'two', ANSWER]);
      expect(await transcript()).toEqual(ONE_AFTER_THE_OTHER);
      expect(await sentMessages()).toEqual(['one', 'two']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  // An awake gateway without a model never answers a send: it is taken as
  // not run a while after the gateway answered the check asked at its
  // time-out, also when the user went away and came back meanwhile.
  it('sends the message queued behind a held send once an awake gateway shows it ran nothing, also after a return', async () => {
    await seed({ mode: 'never-ack' });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      await sendUntilTimedOut(ui.page, 'one');
      await roundTrip(ui.page);
      await send(ui.page, 'two');
      await expect.poll(() => queued(ui.page)).toEqual(['two']);
      expect(await sentMessages()).toEqual(['one']);

      await ui.page.clock.runFor(SEND_SETTLE_MS);
      await expect.poll(sentMessages).toEqual(['one', 'two']);
      expect(await queued(ui.page)).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    ['on return', 'return'],
    ['across a reload of the page', 'reload'],
  ])('keeps a run that still streams as the current run %s, so a message typed at once waits for its final', async (_name, how) => {
    // Slow deltas (the stand-in keeps real time): the return or the reload,
    // and the send, fall between two of them.
    const reply = 'part1 part2 part3';
    await seed({ reply, chunks: 3, paceMs: 2_500 });
    const ui = await openChat();
    try {
      await send(ui.page, 'one');
      await expect.poll(() => streamed(ui.page)).toContain('part1');
      if (how === 'return') await roundTrip(ui.page);
      else {
        await reloadChat(ui.page);
        await expect.poll(() => threadTexts(ui.page)).toEqual(['one']);
      }
      await send(ui.page, 'two');
      await expect.poll(() => queued(ui.page)).toEqual(['two']);
      expect(await sentMessages()).toEqual(['one']);

      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['one', reply, 'two', reply]);
      expect(await transcript()).toEqual(['user:one', `assistant:${reply}`, 'user:two', `assistant:${reply}`]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('ends a run the gateway lost in a restart while the user was away with its note on return, and sends what is typed then', async () => {
    await seed({ reply: ANSWER, chunks: 10, paceMs: 800 });
    const ui = await openChat();
    try {
      await send(ui.page, 'one');
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await switchSession(ui.page, OTHER);
      await settled(ui.page);
      await gateway().stop('SIGKILL');
      await gateway().start();
      // The new process's hello: the page asks it for the session shown.
      await expect.poll(async () => (await gateway().requestsOf('chat.history')).length, LONG_WAIT).toBeGreaterThanOrEqual(1);
      await switchSession(ui.page, MAIN);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual([RESTARTED]);
      expect(await ui.page.locator('.chat-last-error').count()).toBe(1);
      expect(await stopShown(ui.page)).toBe(0);
      await send(ui.page, 'two');
      await expect.poll(sentMessages).toEqual(['two']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it.each([
    ['a return to its session', 'return'],
    ['a reload of the page', 'reload'],
  ])('shows what the gateway kept of a run stopped right after %s, before its next delta', async (_name, how) => {
    await seed({ reply: 'p1 p2 p3 p4 p5 p6', chunks: 6, paceMs: 2_500, echoKeys: false });
    const ui = await openChat();
    try {
      await send(ui.page, 'one');
      await expect.poll(() => streamed(ui.page)).toContain('p1');
      if (how === 'return') await roundTrip(ui.page);
      else {
        await reloadChat(ui.page);
        await settled(ui.page);
      }
      await ui.page.locator('.chat-composer__stop').click();
      await expect.poll(async () => (await transcript()).length, LONG_WAIT).toBe(2);
      const [, kept] = await transcript();
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', kept.slice('assistant:'.length).trim()]);
      expect(await stopShown(ui.page)).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('brings a send the reload cut before the gateway acknowledged it back as unsent, with Resend', async () => {
    // A gateway without a model: it never acknowledges a send.
    await seed({ mode: 'never-ack' });
    const ui = await openChat();
    try {
      await send(ui.page, 'one');
      await expect.poll(sentMessages).toEqual(['one']);
      await reloadChat(ui.page);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', CUT_BY_RELOAD]);
      expect(await ui.page.locator('[data-action="resend"]').count()).toBe(1);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a held send taken back into the composer and left there unchanged as the unsent message it was across a reload, so the gateway taking it late leaves nothing to send twice', async () => {
    await seed({ reply: ANSWER, chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      // Awake but slow to take the send (the page must load again meanwhile): it times out and is held.
      await gateway().control('PUT', '/scenario', { delays: { 'chat.send': SLOW_SEND_MS } });
      await sendUntilTimedOut(ui.page, 'one');
      await ui.page.locator('[data-action="edit"]').click();
      expect(await composerText(ui.page)).toBe('one');
      await reloadChat(ui.page);

      await expect.poll(transcript, LONG_WAIT).toEqual(['user:one', `assistant:${ANSWER}`]);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one', ANSWER]);
      expect(await composerText(ui.page)).toBe('');
      await ui.page.locator('.chat-composer__input').press('Enter');
      expect(await sentMessages()).toEqual(['one']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a run whose stop went unanswered holding the queue until the gateway shows it ended', async () => {
    const reply = 'part1 part2 part3 part4 part5 part6';
    await seed({ reply, chunks: 6, paceMs: 300 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      await send(ui.page, 'one');
      await expect.poll(() => streamed(ui.page)).toContain('part2');
      gateway().pause();
      await ui.page.locator('.chat-composer__stop').click();
      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      await expect.poll(async () => (await threadTexts(ui.page)).at(-1)).toBe(STOP_UNANSWERED);
      const stopped = (await threadTexts(ui.page))[1];

      await roundTrip(ui.page);
      // The gateway may still run "one": "two" waits.
      await send(ui.page, 'two');
      await expect.poll(() => queued(ui.page)).toEqual(['two']);

      gateway().resume();
      await expect.poll(sentMessages, LONG_WAIT).toEqual(['one', 'two']);
      await expect.poll(async () => (await transcript()).length, LONG_WAIT).toBe(4);
      // The stopped answer as the gateway stored it: what the page showed at the
      // stop, and a delta it streamed before the pause took hold, if any (its
      // last delta may end in a space). The return's history shows that.
      const transcribed = (await transcript()).map((line) => line.trimEnd());
      const kept = transcribed[1].slice('assistant:'.length);
      expect(kept.startsWith(stopped)).toBe(true);
      expect(transcribed).toEqual(['user:one', `assistant:${kept}`, 'user:two', `assistant:${reply}`]);
      // (The note of the stop may stay or go with the return's history.)
      const answers = async () => (await threadTexts(ui.page)).filter((text) => text !== STOP_UNANSWERED);
      await expect.poll(answers, LONG_WAIT).toEqual(['one', kept, 'two', reply]);
      expect(await queued(ui.page)).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('stops a held send the user stopped before leaving, once the gateway takes it, and starts nothing else', async () => {
    await seed({ reply: ANSWER, chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await sendUntilTimedOut(ui.page, 'one');
      await ui.page.locator('.chat-composer__stop').click();
      await switchSession(ui.page, OTHER);
      await settled(ui.page);
      gateway().resume();

      const [key] = (await gateway().requestsOf('chat.send')).map((params) => params.idempotencyKey);
      await expect.poll(async () => (await gateway().requestsOf('chat.abort')).map((params) => [params.sessionKey, params.runId])).toEqual([[MAIN, key]]);
      await ui.page.clock.runFor(ABORT_TIMEOUT_MS);
      await switchSession(ui.page, MAIN);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['one']);
      await settled(ui.page);
      expect(await stopShown(ui.page)).toBe(0);
      expect(await sentMessages()).toEqual(['one']);
      // Stopped before it said a word: the gateway keeps the question only.
      expect(await transcript()).toEqual(['user:one']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  // A guard: what the session left may still run holds up only that session.
  it('lets another session send at once while the session left holds a send whose acknowledgement timed out', async () => {
    await seed({ reply: ANSWER, chunks: 2, paceMs: 100 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      gateway().pause();
      await sendUntilTimedOut(ui.page, 'one');
      await switchSession(ui.page, OTHER);
      await settled(ui.page);
      await send(ui.page, 'elsewhere');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['elsewhere']);
      expect(await queued(ui.page)).toEqual([]);

      gateway().resume();
      await expect.poll(() => threadTexts(ui.page), LONG_WAIT).toEqual(['elsewhere', ANSWER]);
      expect(await transcript(OTHER)).toEqual(['user:elsewhere', `assistant:${ANSWER}`]);
      await expect.poll(() => transcript(MAIN)).toEqual(['user:one', `assistant:${ANSWER}`]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
