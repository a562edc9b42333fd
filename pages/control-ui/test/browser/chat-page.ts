// Opening the chat against the stand-in gateway and typing into its
// composer, as the chat's browser tests do it.
import type { Page } from 'playwright-core';
import type { BrowserSuite, ControlUiPage, OpenOptions } from './harness';
import type { StandInGateway } from './stand-in-gateway';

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

/** The texts of the thread's messages (the streamed answer left out), in order. */
export async function threadTexts(page: Page): Promise<string[]> {
  return (await page.locator('.chat-thread .chat-msg:not(.chat-msg--streaming) .chat-text').allTextContents()).map((text) => text.trim());
}

/** The messages the gateway was sent, and how many history loads it answered. */
export const sentMessages = async (gateway: StandInGateway) => (await gateway.requestsOf('chat.send')).map((params) => params.message);
export const historyRequests = async (gateway: StandInGateway) => (await gateway.requestsOf('chat.history')).length;

/** Sends `text`, and "stop" once its answer streams; answers the stopped answer's text. */
export async function sendAndStop(page: Page, text: string): Promise<string> {
  await send(page, text);
  await page.locator('.chat-msg--streaming .chat-text').waitFor();
  await send(page, 'stop');
  await page.locator('.chat-msg--assistant').first().waitFor();
  return (await threadTexts(page))[1];
}
