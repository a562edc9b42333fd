// Shared pieces of the application element's tests: the element attached at
// an address of the loopback origin, with a fake socket for the gateway, and
// the page left clean after every test. The chunks the app loads on first
// use are loaded before the file's first test, so that none is still on its
// way when the file ends and its page is gone.
//
//   useAppTestPage();
//   const app = await openAppAt('/#token=t');
import { afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { FakeWebSocket } from '../gateway/fake-web-socket';
import { installFakeMediaQueries } from '../fake-media-queries';
import '../../../src/app/brimvale-app';
import { VIEW_CHUNKS } from '../../../src/app/view-chunks';
import { loadMarkdown, markdownReady } from '../../../src/views/chat/markdown-chunk';
import type { BrimvaleApp } from '../../../src/app/brimvale-app';

export const APP_ORIGIN = 'http://127.0.0.1:28789';

/** Registers the hooks that set up and clear the page around each test. */
export function useAppTestPage(): void {
  beforeAll(async () => {
    const markdown = new Promise<void>((resolve) => (markdownReady() ? resolve() : loadMarkdown(resolve)));
    await Promise.all([markdown, ...Object.values(VIEW_CHUNKS).map((load) => load())]);
  });
  beforeEach(() => {
    installFakeMediaQueries({ '(prefers-color-scheme: dark)': true });
    // Attaching connects: never to a real gateway from here.
    FakeWebSocket.reset();
    vi.stubGlobal('WebSocket', FakeWebSocket);
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 404 })));
  });
  afterEach(() => {
    document.body.replaceChildren();
    localStorage.clear();
    sessionStorage.clear();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
}

export async function openAppAt(address: string): Promise<BrimvaleApp> {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(`${APP_ORIGIN}${address}`);
  const app = document.createElement('brimvale-app') as BrimvaleApp;
  document.body.append(app);
  await app.updateComplete;
  return app;
}

/**
 * Web Crypto without its subtle interface: the client then signs nothing,
 * for tests about the wiring (the signature has tests of its own).
 */
export function stubCryptoWithoutSubtle(): void {
  const webCrypto = globalThis.crypto;
  vi.stubGlobal('crypto', { randomUUID: () => webCrypto.randomUUID(), getRandomValues: (a: Uint8Array) => webCrypto.getRandomValues(a) });
}
