// Opening the chat against the stand-in gateway and typing into its
// composer, as the chat's browser tests do it.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { browserSuite, type BrowserSuite, type ControlUiPage, type OpenOptions } from './harness';
import { startStandInGateway, type StandInGateway } from './stand-in-gateway';

/**
 * A browser suite against a stand-in gateway that takes `token`, with the
 * chat's helpers bound to it: the chat fixture's seed, what the gateway was
 * sent and how often it loaded the history, and the chat opened.
 */
export function chatSuite(token: string) {
  const suite = browserSuite(() => startStandInGateway({ token }));
  const gateway = suite.server;
  return {
    suite,
    gateway,
    seed: (fixture: Record<string, unknown>) => gateway().control('POST', '/fixtures/chat', fixture),
    sentMessages: () => sentMessages(gateway()),
    historyRequests: () => historyRequests(gateway()),
    transcript: (sessionKey = 'agent:main:main') => transcript(gateway(), sessionKey),
    openChat: (options: OpenOptions = {}): Promise<ControlUiPage> => openChat(suite, token, options),
  };
}

/** The chat of the suite's stand-in, once its composer shows; the gateway's recorded requests and scenario start empty. */
export async function openChat(suite: BrowserSuite<StandInGateway>, token: string, options: OpenOptions = {}): Promise<ControlUiPage> {
  await suite.server().control('DELETE', '/requests');
  await suite.server().control('PUT', '/scenario', {});
  const ui = await suite.open(`/chat#token=${token}`, options);
  await ui.page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
  return ui;
}

/** Types `text` into the composer and sends it with Enter. */
export async function send(page: Page, text: string): Promise<void> {
  const input = page.locator('.chat-composer__input');
  await input.fill(text);
  await input.press('Enter');
}

/** The chat's bound on a send's acknowledgement, and the note a send shows when the gateway misses it. */
export const SEND_TIMEOUT_MS = 30_000;
export const SEND_TIMEOUT_NOTE = '错误: 请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';

/**
 * Sends `text` as the thread's first message to a gateway that does not
 * answer it (paused, or without a model), and runs the page's fake clock past
 * the send's time-out: the send is held, under its time-out note.
 */
export async function sendUntilTimedOut(page: Page, text: string): Promise<void> {
  await send(page, text);
  await page.clock.runFor(SEND_TIMEOUT_MS);
  await expect.poll(() => threadTexts(page)).toEqual([text, SEND_TIMEOUT_NOTE]);
}

/** The texts of the thread's messages (the streamed answer left out), in order. */
export async function threadTexts(page: Page): Promise<string[]> {
  return (await page.locator('.chat-thread .chat-msg:not(.chat-msg--streaming) .chat-text').allTextContents()).map((text) => text.trim());
}

/** The messages the gateway was sent, and how many history loads it answered. */
export const sentMessages = async (gateway: StandInGateway) => (await gateway.requestsOf('chat.send')).map((params) => params.message);
export const historyRequests = async (gateway: StandInGateway) => (await gateway.requestsOf('chat.history')).length;

/** What the stand-in holds of a session, as another client reads it: "role:text" each. */
export async function transcript(gateway: StandInGateway, sessionKey: string): Promise<string[]> {
  const { result } = await gateway.control<{ result: { messages: { role: string; content: { text?: string }[] }[] } }>('POST', '/call/chat.history', { sessionKey });
  return result.messages.map((message) => `${message.role}:${message.content.map((part) => part.text ?? '').join('')}`);
}

/** Sends `text`, and "stop" once its answer streams; answers the stopped answer's text. */
export async function sendAndStop(page: Page, text: string): Promise<string> {
  await send(page, text);
  await page.locator('.chat-msg--streaming .chat-text').waitFor();
  await send(page, 'stop');
  // The streaming bubble is an assistant message too: wait for the answer it
  // leaves behind.
  await page.locator('.chat-msg--assistant:not(.chat-msg--streaming)').first().waitFor();
  await expect.poll(() => page.locator('.chat-msg--streaming').count()).toBe(0);
  return (await threadTexts(page))[1];
}
