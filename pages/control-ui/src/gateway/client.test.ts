import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeBase64Url, hexOf } from './base64url';
import { loadDeviceAuthToken, storeDeviceAuthToken } from './device-auth-store';
import { loadOrCreateDeviceIdentity } from './device-identity';
import { GatewayRequestError, TERMINAL_CONNECT_CODES } from './errors';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { deviceSigningText } from './messages';
import type { ConnectParams } from './messages';
import {
  HELLO, answerConnect, connectRequestOf, restoreGatewayTestEnvironment, startClient, until, useGatewayTestEnvironment,
} from '../../test/support/gateway/test-helpers';

// Ed25519 and SHA digests run for real; on a busy machine the first ones
// (the library's tables, Web Crypto's start) take longer than the default.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => useGatewayTestEnvironment());
afterEach(() => restoreGatewayTestEnvironment());

// Verifies the device block with the platform's own Ed25519, not the
// library that signed it.
async function deviceSignatureValid(params: ConnectParams): Promise<boolean> {
  const device = params.device!;
  const text = deviceSigningText({
    deviceId: device.id,
    clientId: params.client.id,
    clientMode: params.client.mode,
    role: params.role,
    scopes: params.scopes,
    signedAtMs: device.signedAt,
    token: params.auth?.token ?? '',
    nonce: device.nonce,
  });
  const key = await crypto.subtle.importKey('raw', decodeBase64Url(device.publicKey)! as Uint8Array<ArrayBuffer>, { name: 'Ed25519' }, false, ['verify']);
  return crypto.subtle.verify({ name: 'Ed25519' }, key, decodeBase64Url(device.signature)! as Uint8Array<ArrayBuffer>, new TextEncoder().encode(text));
}

const mismatch = (code: string, extra: object = {}) => ({
  code: 'INVALID_REQUEST', message: code.toLowerCase().replaceAll('_', ' '), details: { code, ...extra },
});

async function seedStoredDeviceToken(token: string, scopes = ['operator.admin']): Promise<string> {
  const identity = await loadOrCreateDeviceIdentity(localStorage);
  storeDeviceAuthToken(localStorage, { deviceId: identity.deviceId, role: 'operator', token, scopes, nowMs: 1 });
  return identity.deviceId;
}

describe('connect handshake', () => {
  it('sends the connect at once on a challenge, signed over its nonce, and only once', async () => {
    startClient({ token: ' shared ', instanceId: 'page-1' });
    await vi.advanceTimersByTimeAsync(0);
    const socket = FakeWebSocket.latest();
    expect(socket.url).toBe('ws://127.0.0.1:28789');
    socket.open();
    await vi.advanceTimersByTimeAsync(100);
    expect(socket.sent).toEqual([]);
    socket.event('connect.challenge', { nonce: 'nonce-1' });
    const connect = await connectRequestOf(socket);
    const params = connect.params as ConnectParams;
    expect(params).toMatchObject({
      minProtocol: 3,
      maxProtocol: 3,
      client: { id: 'brimvale-control-ui', version: 'control-ui', mode: 'webchat', instanceId: 'page-1' },
      role: 'operator',
      scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.approvals', 'operator.pairing'],
      caps: ['tool-events'],
      auth: { token: 'shared' },
      userAgent: navigator.userAgent,
      locale: navigator.language,
    });
    expect(params.client.platform).toBe(navigator.platform || 'web');
    expect(params.device).toMatchObject({ nonce: 'nonce-1', signedAt: Date.now() });
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', decodeBase64Url(params.device!.publicKey)! as Uint8Array<ArrayBuffer>));
    expect(params.device!.id).toBe(hexOf(digest));
    expect(params.device!.signature).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(await deviceSignatureValid(params)).toBe(true);

    // Neither a second challenge nor the timer sends it again.
    socket.event('connect.challenge', { nonce: 'nonce-2' });
    await vi.advanceTimersByTimeAsync(2000);
    await until(() => true, 'a turn');
    expect(socket.requests().map((r) => r.method)).toEqual(['connect']);
  });

  it('sends it 750 ms after open with an empty nonce when no challenge comes', async () => {
    startClient();
    await vi.advanceTimersByTimeAsync(0);
    const socket = FakeWebSocket.latest();
    socket.open();
    await vi.advanceTimersByTimeAsync(749);
    await until(() => true, 'a turn');
    expect(socket.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const params = (await connectRequestOf(socket)).params as ConnectParams;
    expect(params.device!.nonce).toBe('');
    expect(params.auth).toBeUndefined();
    expect(await deviceSignatureValid(params)).toBe(true);
  });

  it('builds the signing text with empty fields for a missing token and nonce', () => {
    const base = { deviceId: 'd', clientId: 'c', clientMode: 'webchat', role: 'operator', scopes: ['a', 'b'], signedAtMs: 5 };
    const cases = [
      { token: 'tok', nonce: 'n', text: 'v2|d|c|webchat|operator|a,b|5|tok|n' },
      { token: '', nonce: 'n', text: 'v2|d|c|webchat|operator|a,b|5||n' },
      { token: '', nonce: '', text: 'v2|d|c|webchat|operator|a,b|5||' },
    ];
    for (const c of cases) expect(deviceSigningText({ ...base, token: c.token, nonce: c.nonce })).toBe(c.text);
  });

  it('sends no device block where Web Crypto has no subtle interface', async () => {
    const webCrypto = globalThis.crypto;
    vi.stubGlobal('crypto', { randomUUID: () => webCrypto.randomUUID(), getRandomValues: (a: Uint8Array) => webCrypto.getRandomValues(a) });
    startClient({ token: 'shared', password: 'pw' });
    const connect = await answerConnect({ payload: HELLO });
    const params = connect.params as ConnectParams;
    expect(params.device).toBeUndefined();
    expect(params.auth).toEqual({ token: 'shared', password: 'pw' });
  });
});

describe('device tokens and the one retry', () => {
  it('stores the hello\'s device token with normalised scopes and replaces it at every hello', async () => {
    const deviceId = (await loadOrCreateDeviceIdentity(localStorage)).deviceId;
    const under = startClient({ token: 'shared' });
    await answerConnect({ payload: { ...HELLO, auth: { deviceToken: 'first', role: 'operator', scopes: ['operator.admin', ' '] } } });
    expect(loadDeviceAuthToken(localStorage, deviceId, 'operator')).toEqual({
      token: 'first', role: 'operator', scopes: ['operator.admin', 'operator.read', 'operator.write'], updatedAtMs: Date.now(),
    });
    FakeWebSocket.latest().serverClose(1006);
    await vi.advanceTimersByTimeAsync(800);
    await answerConnect({ payload: { ...HELLO, auth: { deviceToken: 'second' } } });
    expect(loadDeviceAuthToken(localStorage, deviceId, 'operator')).toMatchObject({ token: 'second', role: 'operator', scopes: [] });
    expect(under.hellos).toHaveLength(2);
  });

  it('connects with the stored device token alone when no token or password is given', async () => {
    await seedStoredDeviceToken('dev-token');
    startClient();
    const params = (await answerConnect({ payload: HELLO }, 'n')).params as ConnectParams;
    expect(params.auth).toEqual({ token: 'dev-token', deviceToken: 'dev-token' });
    expect(await deviceSignatureValid(params)).toBe(true);
  });

  it('retries a refused shared token once with the device token, for trusted gateways only', async () => {
    const cases = [
      { name: 'loopback gateway', url: 'ws://127.0.0.1:28789', page: 'http://127.0.0.1:28789/', retries: true },
      { name: 'the page\'s own host and port', url: 'wss://gw.example:8443/ws', page: 'https://gw.example:8443/ui/', retries: true },
      { name: 'another host', url: 'ws://gw.example:9000', page: 'http://127.0.0.1:28789/', retries: false },
    ];
    for (const c of cases) {
      useGatewayTestEnvironment(c.page);
      await seedStoredDeviceToken('dev-token');
      const under = startClient({ url: c.url, token: 'rotated' });
      const first = await answerConnect({ error: mismatch('AUTH_TOKEN_MISMATCH') });
      expect((first.params as ConnectParams).auth, c.name).toEqual({ token: 'rotated' });
      expect(FakeWebSocket.latest().closedByClient, c.name).toEqual({ code: 4008, reason: 'connect failed' });
      await vi.advanceTimersByTimeAsync(799);
      expect(FakeWebSocket.instances, c.name).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      const second = await answerConnect({ error: mismatch('AUTH_TOKEN_MISMATCH') });
      expect((second.params as ConnectParams).auth, c.name).toEqual(
        c.retries ? { token: 'rotated', deviceToken: 'dev-token' } : { token: 'rotated' },
      );
      // The spent retry makes a second mismatch final; without one the
      // client keeps trying.
      await vi.advanceTimersByTimeAsync(60000);
      expect(FakeWebSocket.instances.length > 2, c.name).toBe(!c.retries);
      expect(under.closes.map((close) => close.error?.details), c.name).toContainEqual({ code: 'AUTH_TOKEN_MISMATCH' });
      under.client.stop();
    }
  });

  it('forgets the stored device token the gateway refused beside a shared token', async () => {
    const cases = [
      { name: 'with a shared token', token: 'shared', forgets: true },
      { name: 'device token alone', token: undefined, forgets: false },
    ];
    for (const c of cases) {
      useGatewayTestEnvironment();
      const deviceId = await seedStoredDeviceToken('dev-token');
      const under = startClient({ token: c.token });
      await answerConnect({ error: mismatch('AUTH_DEVICE_TOKEN_MISMATCH') });
      expect(loadDeviceAuthToken(localStorage, deviceId, 'operator') === null, c.name).toBe(c.forgets);
      under.client.stop();
    }
  });

  it('does not use a stored operator token that can neither read nor write', async () => {
    await seedStoredDeviceToken('pairing-only', ['operator.pairing']);
    startClient();
    const params = (await answerConnect({ payload: HELLO })).params as ConnectParams;
    expect(params.auth).toBeUndefined();
  });
});

describe('reconnecting', () => {
  const gapsBetweenSockets = () => FakeWebSocket.instances.slice(1).map((s, i) => s.createdAtMs - FakeWebSocket.instances[i].createdAtMs);

  it('retries every 800 ms before the first hello, then backs off by 1.7 up to 15 s', async () => {
    startClient({ token: 'shared' });
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 3; i += 1) {
      FakeWebSocket.latest().serverClose(1006);
      await vi.advanceTimersByTimeAsync(800);
    }
    expect(gapsBetweenSockets()).toEqual([800, 800, 800]);

    await answerConnect({ payload: HELLO }, 'n');
    const expected = [800, 1360, 2312, 3930.4, 6681.68, 11358.856, 15000, 15000];
    for (const wait of expected) {
      const count = FakeWebSocket.instances.length;
      FakeWebSocket.latest().serverClose(1006);
      await vi.advanceTimersByTimeAsync(Math.floor(wait) - 1);
      expect(FakeWebSocket.instances.length, `still waiting within ${wait} ms`).toBe(count);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeWebSocket.instances.length, `reopened after ${wait} ms`).toBe(count + 1);
    }
    // A new hello starts over at 800 ms.
    await answerConnect({ payload: HELLO }, 'n');
    const count = FakeWebSocket.instances.length;
    FakeWebSocket.latest().serverClose(1006);
    await vi.advanceTimersByTimeAsync(800);
    expect(FakeWebSocket.instances).toHaveLength(count + 1);
  });

  it('stops reconnecting after a terminal connect error, and only then', async () => {
    const codes = [...TERMINAL_CONNECT_CODES, 'AUTH_UNAUTHORIZED', 'DEVICE_AUTH_SIGNATURE_INVALID', 'AUTH_TOKEN_MISMATCH'];
    for (const code of codes) {
      useGatewayTestEnvironment();
      const under = startClient({ token: 'shared' });
      await answerConnect({ error: mismatch(code) });
      await vi.advanceTimersByTimeAsync(30000);
      expect(FakeWebSocket.instances.length > 1, code).toBe(!TERMINAL_CONNECT_CODES.has(code));
      expect(under.closes[0], code).toMatchObject({ code: 4008, reason: 'connect failed', error: { code: 'INVALID_REQUEST', details: { code } } });
      under.client.stop();
    }
  });

  it('never reopens once stopped, and ignores its old socket', async () => {
    const under = startClient();
    await answerConnect({ payload: HELLO }, 'n');
    const pending = under.client.request('health');
    under.client.stop();
    await expect(pending).rejects.toThrow('gateway client stopped');
    FakeWebSocket.latest().serverClose(1006);
    await vi.advanceTimersByTimeAsync(60000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(under.closes).toEqual([]);
  });
});

describe('frames and requests', () => {
  it('reports sequence gaps and takes every new number, lower ones too', async () => {
    const under = startClient();
    await answerConnect({ payload: HELLO }, 'n');
    const socket = FakeWebSocket.latest();
    for (const seq of [5, 7, 8, 3, 4, undefined, 6]) socket.event('tick', {}, seq);
    expect(under.gaps).toEqual([{ expected: 6, received: 7 }, { expected: 5, received: 6 }]);
    expect(under.events).toHaveLength(7);
  });

  it('settles requests by id, ignores strangers and rejects what is left when the socket closes', async () => {
    const under = startClient();
    await expect(under.client.request('health')).rejects.toThrow('gateway not connected');
    await answerConnect({ payload: HELLO }, 'n');
    const socket = FakeWebSocket.latest();
    expect(under.client.connected).toBe(true);

    const ok = under.client.request('health', { probe: true });
    const failed = under.client.request('config.set');
    const [okFrame, failedFrame] = socket.requests().slice(1);
    expect(okFrame).toMatchObject({ type: 'req', method: 'health', params: { probe: true } });
    expect(okFrame.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    socket.receive({ type: 'res', id: 'unknown', ok: true, payload: 'stray' });
    socket.receive('not json');
    socket.receive({ type: 'other', id: okFrame.id });
    socket.respond(okFrame, { payload: { ok: true } });
    await expect(ok).resolves.toEqual({ ok: true });
    socket.respond(failedFrame, { error: { code: 'INVALID_REQUEST', message: 'stale hash', details: { code: 'X' } } });
    const error = await failed.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GatewayRequestError);
    expect(error).toMatchObject({ name: 'GatewayRequestError', message: 'stale hash', gatewayCode: 'INVALID_REQUEST', details: { code: 'X' } });

    const open = under.client.request('logs.tail');
    socket.serverClose(1001, 'going away');
    await expect(open).rejects.toThrow('gateway closed (1001): going away');
    expect(under.closes.at(-1)).toEqual({ code: 1001, reason: 'going away', error: null });
  });

  it('keeps the socket when an event handler throws', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const under = startClient({ onEvent: () => { throw new Error('view broke'); } });
    await answerConnect({ payload: HELLO }, 'n');
    FakeWebSocket.latest().event('chat', {}, 1);
    expect(errors).toHaveBeenCalledWith('[gateway] event handler error:', expect.objectContaining({ message: 'view broke' }));
    expect(under.client.connected).toBe(true);
  });

  it('keeps the socket when the hello handler throws, and stores a malformed hello\'s good scopes', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const deviceId = (await loadOrCreateDeviceIdentity(localStorage)).deviceId;
    const under = startClient({ token: 'shared', onHello: () => { throw new Error('page broke'); } });
    await answerConnect({ payload: { ...HELLO, auth: { deviceToken: 'dt', role: 'operator', scopes: ['operator.read', 42] } } }, 'n');
    expect(errors).toHaveBeenCalledWith('[gateway] hello handler error:', expect.objectContaining({ message: 'page broke' }));
    expect([under.client.connected, FakeWebSocket.latest().closedByClient, under.closes]).toEqual([true, null, []]);
    expect(loadDeviceAuthToken(localStorage, deviceId, 'operator')?.scopes).toEqual(['operator.read']);
  });
});
