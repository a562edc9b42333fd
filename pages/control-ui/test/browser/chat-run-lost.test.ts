// The chat in Chromium against the stand-in gateway when the gateway can no
// longer end a run the page keeps (a new process on the same port, killed
// or restarted in order; a run that ended with an error while the link was
// down) and when a send that timed out reaches the gateway later: the run
// ends with a note and the queue moves; the late send is not unsent and a
// resend of it runs nothing new.
import { describe, expect, it } from 'vitest';
import { chatSuite, send, threadTexts } from './chat-page';

const TOKEN = 'chat-run-lost-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 120_000;
// Reconnecting waits for the client's back-off, and for the gateway to start again.
const RECONNECT_WAIT = { timeout: 40_000 };
const RUN_WORD_MS = 15_000;
const SEND_TIMEOUT_MS = 30_000;
const TIMEOUT_TEXT = '请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';
const RESTARTED = 'The gateway restarted; the answer in progress was lost. Send the question again if you still need it.';
const UNCONFIRMED = 'No word came from the gateway about the answer in progress; it is taken as ended.';

const { gateway, seed, sentMessages, openChat, transcript } = chatSuite(TOKEN);

describe('a run the gateway can no longer end', () => {
  it.each([
    ['killed (the page sees 1006)', 'SIGKILL'],
    ['restarted in order (shutdown, then 1012)', 'SIGTERM'],
  ] as const)('ends with a note at the hello of a new gateway process %s, and the queue goes out there', async (_name, signal) => {
    await seed({ reply: 'an answer that streams for a long while', chunks: 30, paceMs: 400 });
    const ui = await openChat();
    try {
      await send(ui.page, 'first');
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);

      await gateway().stop(signal);
      await gateway().start();
      // The new process answers with its default echo. It holds no transcript
      // of the old one (the stand-in keeps none on disk): the note stays.
      await expect.poll(sentMessages, RECONNECT_WAIT).toEqual(['second']);
      await expect.poll(() => threadTexts(ui.page), RECONNECT_WAIT).toEqual([RESTARTED, 'second', 'You said: second']);
      expect(await ui.page.locator('.chat-msg--streaming').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('ends with a note when no word of it comes after a drop during which it ended with an error, and the queue goes out', async () => {
    // Two deltas three seconds apart, then the error: it comes while the page is away.
    await seed({ reply: 'part1 part2', chunks: 2, paceMs: 3_000, mode: 'error' });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      await send(ui.page, 'first');
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await send(ui.page, 'second');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      // The link drops, and the next four connects fail: the page is away for
      // about 15 s (the client's back-off), longer than the rest of the run.
      const failure = { code: 'UNAVAILABLE', message: 'starting' };
      await gateway().control('PUT', '/scenario', { connectFailures: [failure, failure, failure, failure] });
      const connects = (await gateway().requestsOf('connect')).length;
      await gateway().control('POST', '/close', { code: 1006 });
      await expect.poll(async () => (await gateway().requestsOf('connect')).length, RECONNECT_WAIT).toBe(connects + 5);
      await expect.poll(async () => (await gateway().requestsOf('chat.history')).length, RECONNECT_WAIT).toBe(2);
      expect(await transcript()).toEqual(['user:first']);

      // Still answering, the queue waiting, until the bound passes without a word of the run.
      expect(await ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      expect(await sentMessages()).toEqual(['first']);
      await ui.page.clock.runFor(RUN_WORD_MS);
      await expect.poll(sentMessages).toEqual(['first', 'second']);
      // What streamed before the drop stays, then the note.
      await expect.poll(() => threadTexts(ui.page)).toEqual(['first', expect.stringMatching(/^part1/), UNCONFIRMED, 'second']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});

describe('a run ended with a note whose final comes after all', () => {
  it('keeps the pin set on what streamed, on the final that takes its place', async () => {
    // A delta, then the final: the gateway holds it (paused) while the page's clock passes the wait.
    await seed({ reply: 'the whole answer at last', chunks: 2, paceMs: 5_000 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    try {
      await send(ui.page, 'first');
      await ui.page.locator('.chat-msg--streaming .chat-text').waitFor();
      await gateway().control('POST', '/close', { code: 1006 });
      await expect.poll(async () => (await gateway().requestsOf('chat.history')).length, RECONNECT_WAIT).toBe(2);
      gateway().pause();
      await ui.page.clock.runFor(RUN_WORD_MS);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['first', 'the whole an', UNCONFIRMED]);
      await ui.page.locator('.chat-msg--assistant [data-action="pin"]').first().click();
      await expect.poll(() => ui.page.locator('.chat-msg--pinned').count()).toBe(1);
      gateway().resume();

      await expect.poll(() => threadTexts(ui.page), RECONNECT_WAIT).toEqual(['first', 'the whole answer at last', UNCONFIRMED]);
      expect((await ui.page.locator('.chat-msg--pinned .chat-text').allTextContents()).map((text) => text.trim())).toEqual(['the whole answer at last']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      gateway().resume();
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});

describe('a send that timed out but reached the gateway later', () => {
  // The gateway takes each send only after this long: the page's clock passes its 30 s meanwhile.
  const LATE_MS = 3_000;

  async function openTimedOut(text: string) {
    await seed({ reply: 'the answer', chunks: 2, paceMs: 200 });
    const ui = await openChat({ beforeLoad: (page) => page.clock.install() });
    await gateway().control('PUT', '/scenario', { delays: { 'chat.send': LATE_MS } });
    await send(ui.page, text);
    await expect.poll(async () => (await gateway().requestsOf('chat.send')).length).toBe(1);
    await ui.page.clock.runFor(SEND_TIMEOUT_MS);
    await expect.poll(() => threadTexts(ui.page)).toEqual([text, `错误: ${TIMEOUT_TEXT}`]);
    expect(await ui.page.locator('[data-action="resend"]').count()).toBe(1);
    return ui;
  }

  it('is no longer marked unsent once the gateway answers it, and its answer shows once', async () => {
    const ui = await openTimedOut('hello');
    try {
      await expect.poll(() => threadTexts(ui.page), RECONNECT_WAIT).toEqual(['hello', 'the answer']);
      expect(await ui.page.locator('[data-action="resend"]').count()).toBe(0);
      expect(await ui.page.locator('.chat-last-error').count()).toBe(0);
      expect(await transcript()).toEqual(['user:hello', 'assistant:the answer']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('is sent again with its own key, so the gateway asks the model once', async () => {
    const ui = await openTimedOut('again');
    try {
      await ui.page.locator('[data-action="resend"]').click();
      await expect.poll(() => threadTexts(ui.page), RECONNECT_WAIT).toEqual(['again', 'the answer']);
      const keys = (await gateway().requestsOf('chat.send')).map((params) => params.idempotencyKey);
      expect(keys).toHaveLength(2);
      expect(keys[1]).toBe(keys[0]);
      expect(await transcript()).toEqual(['user:again', 'assistant:the answer']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
