// Shared pieces of the gateway client's tests: fake timers that leave the
// event loop's own turns real (Web Crypto answers on them), a wait for what
// those turns bring, and a client on a fake socket.
import { vi } from 'vitest';
import { GatewayBrowserClient } from '../../../src/gateway/client';
import type { GatewayClientOptions } from '../../../src/gateway/client';
import { FakeWebSocket } from './fake-web-socket';
import type { GatewayRequestFrame } from '../../../src/gateway/messages';

export function useGatewayTestEnvironment(pageUrl = 'http://127.0.0.1:28789/'): void {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T08:00:00Z'));
  FakeWebSocket.reset();
  vi.stubGlobal('WebSocket', FakeWebSocket);
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(pageUrl);
  localStorage.clear();
}

export function restoreGatewayTestEnvironment(): void {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}

const realTurn = () => new Promise<void>((resolve) => {
  (globalThis as unknown as { setImmediate(callback: () => void): void }).setImmediate(resolve);
});

// Lets real event-loop turns pass until `probe` yields something, for at
// most 25 seconds of real time (the clock that fake timers leave alone).
export async function until<T>(probe: () => T | null | undefined | false, what: string): Promise<T> {
  const started = performance.now();
  for (;;) {
    const value = probe();
    if (value) return value;
    if (performance.now() - started > 25_000) throw new Error(`never happened: ${what}`);
    await realTurn();
  }
}

export function connectRequestOf(socket: FakeWebSocket): Promise<GatewayRequestFrame> {
  return until(() => socket.request('connect'), `a connect request on socket ${FakeWebSocket.instances.indexOf(socket)}`);
}

export interface ClientUnderTest {
  client: GatewayBrowserClient;
  hellos: unknown[];
  closes: Parameters<NonNullable<GatewayClientOptions['onClose']>>[0][];
  events: string[];
  gaps: { expected: number; received: number }[];
}

export function startClient(options: Partial<GatewayClientOptions> = {}): ClientUnderTest {
  const result: Omit<ClientUnderTest, 'client'> = { hellos: [], closes: [], events: [], gaps: [] };
  const client = new GatewayBrowserClient({
    url: 'ws://127.0.0.1:28789',
    onHello: (hello) => result.hellos.push(hello),
    onClose: (info) => result.closes.push(info),
    onEvent: (event) => result.events.push(event.event),
    onGap: (gap) => result.gaps.push(gap),
    ...options,
  });
  client.start();
  return { client, ...result };
}

// Opens the newest socket, lets the connect go out (after a challenge when
// a nonce is given) and answers it.
export async function answerConnect(
  result: { payload?: unknown; error?: unknown },
  nonce?: string,
): Promise<GatewayRequestFrame> {
  await vi.advanceTimersByTimeAsync(0);
  const socket = FakeWebSocket.latest();
  if (socket.readyState === FakeWebSocket.CONNECTING) socket.open();
  if (nonce !== undefined) socket.event('connect.challenge', { nonce });
  else await vi.advanceTimersByTimeAsync(750);
  const connect = await connectRequestOf(socket);
  socket.respond(connect, result);
  await vi.advanceTimersByTimeAsync(0);
  return connect;
}

export const HELLO = { type: 'hello-ok', protocol: 3, server: { version: '1.0.0' }, snapshot: {} };
