// The control UI in Chromium: the build served exactly as the client serves
// it from its own origin (bytes and Content-Security-Policy from the asset
// table), one fresh browser context per page, and the fake desktop bridge
// connected to a real page.
//
//   const { open, server } = browserSuite(() => startPageServer('embedded'));
//   const ui = await open('/#token=abc', { colorScheme: 'light' });
//   ...
//   const bridge = new FakeDesktopBridge().reply('get_config', {});
//   const ui = await open('/', { beforeLoad: (page) => attachFakeBridge(page, bridge) });
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { launchBrowser, watchViolations } from '../../../../tests/pages/browser/harness.mjs';
import { FakeDesktopBridge, GATEWAY_CONFIRMATION_COMMAND } from '../support/desktop/fake-bridge';
import { installFakeBridgePage, type FakeBridgeInternals } from '../support/desktop/fake-bridge-page';

export { startPageServer } from '../../../../tests/pages/browser/harness.mjs';

export interface ControlUiPage {
  page: Page;
  /** Content-Security-Policy violations the page reported. */
  violations: string[];
  /** Uncaught errors of the page. */
  pageErrors: Error[];
  close: () => Promise<void>;
}

export interface OpenOptions extends Pick<BrowserContextOptions, 'colorScheme' | 'reducedMotion' | 'locale' | 'timezoneId'> {
  /** Local-storage items of the page's origin before it loads. */
  localStorage?: Record<string, string>;
  /** Runs on the page before it navigates (routes, init scripts, a fake bridge). */
  beforeLoad?: (page: Page) => Promise<unknown>;
  /** Wait until the application element is defined (default true). */
  awaitApp?: boolean;
}

export async function openControlUi(
  browser: Browser,
  server: { origin: string },
  address = '/',
  { localStorage = {}, beforeLoad, awaitApp = true, ...contextOptions }: OpenOptions = {},
): Promise<ControlUiPage> {
  const context = await browser.newContext({
    ...contextOptions,
    storageState: {
      cookies: [],
      origins: [{ origin: server.origin, localStorage: Object.entries(localStorage).map(([name, value]) => ({ name, value })) }],
    },
  });
  const page = await context.newPage();
  const violations = await watchViolations(page);
  const pageErrors: Error[] = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  await beforeLoad?.(page);
  await page.goto(`${server.origin}${address}`);
  if (awaitApp) await page.waitForFunction(() => customElements.get('brimvale-app') !== undefined);
  return { page, violations, pageErrors, close: () => context.close() };
}

export interface BrowserSuite<Server> {
  /** The file's server, once its tests run. */
  server: () => Server;
  /** The control UI at `address` of the file's server, in the file's browser. */
  open: (address?: string, options?: OpenOptions) => Promise<ControlUiPage>;
}

/**
 * One Chromium and one server (the asset server or the stand-in gateway)
 * for all the tests of a file: started together before them, closed after.
 */
export function browserSuite<Server extends { origin: string; close(): Promise<unknown> }>(
  startServer: () => Promise<Server>,
): BrowserSuite<Server> {
  let browser: Browser | undefined;
  let server: Server | undefined;
  beforeAll(async () => {
    // Settle both before failing, so that the one that did start is closed.
    const started = await Promise.allSettled([
      launchBrowser().then((launched) => { browser = launched; }),
      startServer().then((running) => { server = running; }),
    ]);
    const failure = started.find((outcome) => outcome.status === 'rejected');
    if (failure) throw failure.reason;
  });
  afterAll(async () => {
    await server?.close();
    await browser?.close();
  });
  const running = () => {
    if (!browser || !server) throw new Error('the browser suite runs only inside its tests');
    return { browser, server };
  };
  return {
    server: () => running().server,
    open: (address, options) => openControlUi(running().browser, running().server, address, options),
  };
}

/**
 * Gives the page the desktop bridge, answered by `bridge` in the test
 * process. Call it before the page loads (beforeLoad): the bridge is then in
 * place before the page's own scripts run, as in the client's window.
 */
export async function attachFakeBridge(page: Page, bridge = new FakeDesktopBridge()): Promise<FakeDesktopBridge> {
  // Unless the test says otherwise, the client confirms the gateway that
  // serves the page as its own, so the page connects to it.
  if (!bridge.handles(GATEWAY_CONFIRMATION_COMMAND)) {
    bridge.handle(GATEWAY_CONFIRMATION_COMMAND, () => ({ running: true, pid: 1, port: Number(new URL(page.url()).port) }));
  }
  await page.exposeFunction('__brimvaleFakeBridgeSend', (command: string, argsJson: string) => bridge.receive(command, argsJson));
  // The page half goes in as source text; it is self-contained for that.
  await page.addInitScript({
    content: `(${installFakeBridgePage.toString()})(window, (command, argsJson) => window.__brimvaleFakeBridgeSend(command, argsJson));`,
  });
  bridge.connect({
    dispatchEvent: (event, payloadJson) => page.evaluate(
      ([name, json]) => (window as unknown as { __BRIMVALE_INTERNALS__: FakeBridgeInternals }).__BRIMVALE_INTERNALS__.dispatchEvent(name, json),
      [event, payloadJson] as const),
    answered: () => page.evaluate(() => (window as unknown as { __BRIMVALE_INTERNALS__: FakeBridgeInternals }).__BRIMVALE_INTERNALS__.answered()),
    channelMessage: (id, messageJson) => page.evaluate(
      ([channel, json]) => (window as unknown as { __BRIMVALE_INTERNALS__: FakeBridgeInternals }).__BRIMVALE_INTERNALS__.channelMessage(channel, json),
      [id, messageJson] as const),
  });
  return bridge;
}

/** Every item of one of the page's storages. */
export function readStorage(page: Page, area: 'localStorage' | 'sessionStorage'): Promise<Record<string, string>> {
  return page.evaluate((name) => ({ ...window[name] }), area);
}
