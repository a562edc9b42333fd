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
