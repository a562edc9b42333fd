// The gateway client in the client's window: a loopback gateway gets a socket
// and the connect request (token, device signature) only while the client
// confirms it as its own, the same gateway before the socket opened and when
// the connect is due. In an ordinary browser, and for a gateway elsewhere,
// nothing is asked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { FakeDesktopBridge } from '../../test/support/desktop/fake-bridge';
import { HELLO, answerConnect, restoreGatewayTestEnvironment, startClient, until, useGatewayTestEnvironment } from '../../test/support/gateway/test-helpers';
import { loopbackPort } from '../desktop/gateway-gate';
import { UNCONFIRMED_GATEWAY_REASON } from './client';

vi.setConfig({ testTimeout: 30_000 });

const OURS = { running: true, pid: 4100, port: 28789, uptime_seconds: 5, memory_mb: 40, cpu_percent: null };

let bridge: FakeDesktopBridge;
let uninstall: () => void;
// What get_service_status answers next (a text: the command fails with it).
let status: unknown;

beforeEach(() => {
  useGatewayTestEnvironment();
  status = OURS;
  bridge = new FakeDesktopBridge().handle('get_service_status', () => {
    if (typeof status === 'string') throw status;
    return status;
  });
  uninstall = bridge.install();
});
afterEach(() => {
  uninstall();
  restoreGatewayTestEnvironment();
});

const asked = () => bridge.callsOf('get_service_status').length;
const sentAnything = () => FakeWebSocket.instances.some((socket) => socket.sent.length > 0);

describe('in the desktop client\'s window', () => {
  it('connects with the token once the client confirms the same gateway before the socket and at the connect', async () => {
    const under = startClient({ token: 'session-token' });
    const connect = await answerConnect({ payload: HELLO }, 'n-1');
    expect((connect.params as { auth?: { token?: string } }).auth?.token).toBe('session-token');
    expect(asked()).toBe(2);
    expect(under.hellos).toHaveLength(1);
    under.client.stop();
  });

  it.each([
    ['the client refuses the call (the origin is no longer trusted)', 'Command get_service_status not allowed by ACL'],
    ['the gateway is not running', { ...OURS, running: false }],
    ['its gateway runs on another port', { ...OURS, port: 28790 }],
    ['no process holds the port', { ...OURS, pid: null }],
    ['the answer is not a status', null],
  ])('opens no socket while %s, and keeps asking on the schedule', async (_, answer) => {
    status = answer;
    const under = startClient({ token: 'session-token' });
    await vi.advanceTimersByTimeAsync(0);
    await until(() => asked() === 1, 'the first ask');
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeWebSocket.instances).toEqual([]);
    expect(under.closes.at(-1)).toMatchObject({ code: 4008, reason: UNCONFIRMED_GATEWAY_REASON, error: null });
    await vi.advanceTimersByTimeAsync(800);
    await until(() => asked() === 2, 'the second ask');
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeWebSocket.instances).toEqual([]);

    // Confirmed again: the next attempt connects.
    status = OURS;
    await vi.advanceTimersByTimeAsync(800);
    await answerConnect({ payload: HELLO }, 'n-2');
    expect(under.hellos).toHaveLength(1);
    under.client.stop();
  });

  it.each([
    ['another process of ours took the port (a restart)', { ...OURS, pid: 4200 }],
    ['the gateway ended while the socket opened', 'Command get_service_status not allowed by ACL'],
  ])('closes a socket without a word when, at the connect, %s', async (_, answer) => {
    const under = startClient({ token: 'session-token' });
    await vi.advanceTimersByTimeAsync(0);
    await until(() => FakeWebSocket.instances.length === 1, 'a socket');
    const socket = FakeWebSocket.latest();
    status = answer;
    socket.open();
    socket.event('connect.challenge', { nonce: 'from-whoever-holds-the-port' });
    await until(() => socket.closedByClient, 'the socket closed');
    expect(socket.closedByClient).toEqual({ code: 4008, reason: UNCONFIRMED_GATEWAY_REASON });
    await vi.advanceTimersByTimeAsync(0);
    expect(socket.sent).toEqual([]);
    expect(under.closes.at(-1)).toMatchObject({ code: 4008, reason: UNCONFIRMED_GATEWAY_REASON });
    under.client.stop();
  });

  // The page's own gateway crashed after a hello; whoever binds the port
  // gets sockets at most, never a connect, however long the page retries.
  it('sends nothing after its gateway ended, through the whole backoff, until a gateway of ours is confirmed', async () => {
    const under = startClient({ token: 'session-token' });
    await answerConnect({ payload: HELLO }, 'n-1');
    const before = FakeWebSocket.instances.length;
    status = { ...OURS, running: false, pid: null };
    FakeWebSocket.latest().serverClose(1006);
    await vi.advanceTimersByTimeAsync(60_000);
    await until(() => asked() > 6, 'the retries');
    expect(FakeWebSocket.instances).toHaveLength(before);

    // A socket already opening when the gateway went: it sends nothing either.
    status = { ...OURS, pid: 4300 };
    await vi.advanceTimersByTimeAsync(15_000);
    const late = await until(() => FakeWebSocket.instances[before], 'a socket to the new gateway');
    status = { ...OURS, running: false, pid: null };
    late.open();
    late.event('connect.challenge', { nonce: 'n-2' });
    await until(() => late.closedByClient, 'the socket closed');
    expect(sentAnything()).toBe(true);
    expect(FakeWebSocket.instances.slice(before).every((socket) => socket.sent.length === 0)).toBe(true);

    status = { ...OURS, pid: 4300 };
    await vi.advanceTimersByTimeAsync(15_000);
    await answerConnect({ payload: HELLO }, 'n-3');
    expect(under.hellos).toHaveLength(2);
    under.client.stop();
  });

  it('opens nothing after a stop, whatever the ask answers later', async () => {
    let answerLater: (value: unknown) => void = () => {};
    bridge.handle('get_service_status', () => new Promise((resolve) => { answerLater = resolve; }));
    const under = startClient({ token: 'session-token' });
    await vi.advanceTimersByTimeAsync(0);
    await until(() => asked() === 1, 'the ask');
    under.client.stop();
    answerLater(OURS);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toEqual([]);
  });

  it('asks nothing for a gateway elsewhere, which no local program can stand in for', async () => {
    const under = startClient({ url: 'wss://gateway.example.com', token: 'remote-token' });
    await answerConnect({ payload: HELLO }, 'n');
    expect(asked()).toBe(0);
    expect(under.hellos).toHaveLength(1);
    under.client.stop();
  });
});

describe('in an ordinary browser', () => {
  it('connects without asking anyone', async () => {
    uninstall();
    uninstall = () => {};
    const under = startClient({ token: 'session-token' });
    await answerConnect({ payload: HELLO }, 'n');
    expect(asked()).toBe(0);
    expect(under.hellos).toHaveLength(1);
    under.client.stop();
  });
});

describe('loopbackPort', () => {
  it.each([
    ['ws://127.0.0.1:28789', 28789],
    ['ws://127.1.2.3:9', 9],
    ['ws://localhost:28789/path', 28789],
    ['wss://LOCALHOST.:4443', 4443],
    ['ws://app.localhost', 80],
    ['wss://[::1]', 443],
    ['http://0.0.0.0:18789', 18789],
    ['ws://192.168.1.5:28789', null],
    ['wss://gateway.example.com', null],
    ['ws://127.0.0.1.example.com:1', null],
    ['not a url', null],
  ])('%s → %s', (url, port) => {
    expect(loopbackPort(url)).toBe(port);
  });
});
