import { beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeBase64Url, hexOf } from './base64url';
import { DEVICE_AUTH_KEY, DEVICE_IDENTITY_KEY } from '../settings/storage-keys';
import { clearDeviceAuthToken, loadDeviceAuthToken, normalizeScopes, storeDeviceAuthToken } from './device-auth-store';
import { loadOrCreateDeviceIdentity } from './device-identity';

// Ed25519 and SHA digests run for real; on a busy machine the first ones
// (the library's tables, Web Crypto's start) take longer than the default.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => localStorage.clear());

const storedIdentity = () => JSON.parse(localStorage.getItem(DEVICE_IDENTITY_KEY) ?? 'null');

describe('device identity', () => {
  it('is created once, stored and reused', async () => {
    const created = await loadOrCreateDeviceIdentity(localStorage);
    expect(created).toMatchObject({ version: 1, createdAtMs: expect.any(Number) });
    expect(created.deviceId).toMatch(/^[0-9a-f]{64}$/);
    expect(decodeBase64Url(created.publicKey)).toHaveLength(32);
    expect(decodeBase64Url(created.privateKey)).toHaveLength(32);
    expect(created.publicKey).not.toMatch(/[=+/]/);
    const digest = await crypto.subtle.digest('SHA-256', decodeBase64Url(created.publicKey)! as Uint8Array<ArrayBuffer>);
    expect(created.deviceId).toBe(hexOf(new Uint8Array(digest)));
    expect(storedIdentity()).toEqual(created);
    expect(await loadOrCreateDeviceIdentity(localStorage)).toEqual(created);
  });

  it('corrects a stored id that is not the digest of its key, and replaces unreadable records', async () => {
    const created = await loadOrCreateDeviceIdentity(localStorage);
    localStorage.setItem(DEVICE_IDENTITY_KEY, JSON.stringify({ ...created, deviceId: 'f'.repeat(64) }));
    expect((await loadOrCreateDeviceIdentity(localStorage)).deviceId).toBe(created.deviceId);
    expect(storedIdentity().deviceId).toBe(created.deviceId);

    const broken = ['not json', JSON.stringify({ ...created, version: 2 }), JSON.stringify({ ...created, privateKey: 'abc' })];
    for (const text of broken) {
      localStorage.setItem(DEVICE_IDENTITY_KEY, text);
      const replaced = await loadOrCreateDeviceIdentity(localStorage);
      expect(replaced.deviceId, text).not.toBe(created.deviceId);
      expect(storedIdentity(), text).toEqual(replaced);
    }
  });

  it('is new for every attempt without storage', async () => {
    const first = await loadOrCreateDeviceIdentity(null);
    const second = await loadOrCreateDeviceIdentity(null);
    expect(first.deviceId).not.toBe(second.deviceId);
  });
});

describe('device token store', () => {
  it('normalises scopes', () => {
    const cases: [string[], string[]][] = [
      [['operator.admin'], ['operator.admin', 'operator.read', 'operator.write']],
      [['operator.write', ' operator.write '], ['operator.read', 'operator.write']],
      [[' ', '', 'operator.pairing'], ['operator.pairing']],
      [['z', 'a'], ['a', 'z']],
    ];
    for (const [input, output] of cases) expect(normalizeScopes(input), input.join()).toEqual(output);
  });

  it('keeps tokens per role for one device and replaces the record of another device', () => {
    storeDeviceAuthToken(localStorage, { deviceId: 'dev-a', role: 'operator', token: 't1', scopes: ['operator.read'], nowMs: 5 });
    storeDeviceAuthToken(localStorage, { deviceId: 'dev-a', role: 'node', token: 't2', scopes: [], nowMs: 6 });
    expect(loadDeviceAuthToken(localStorage, 'dev-a', 'operator')).toEqual({ token: 't1', role: 'operator', scopes: ['operator.read'], updatedAtMs: 5 });
    expect(loadDeviceAuthToken(localStorage, 'dev-b', 'operator')).toBeNull();
    clearDeviceAuthToken(localStorage, 'dev-a', 'node');
    expect(loadDeviceAuthToken(localStorage, 'dev-a', 'node')).toBeNull();
    expect(loadDeviceAuthToken(localStorage, 'dev-a', 'operator')?.token).toBe('t1');

    storeDeviceAuthToken(localStorage, { deviceId: 'dev-b', role: 'operator', token: 't3', scopes: [], nowMs: 7 });
    expect(loadDeviceAuthToken(localStorage, 'dev-a', 'operator')).toBeNull();
    expect(JSON.parse(localStorage.getItem(DEVICE_AUTH_KEY)!)).toEqual({
      version: 1, deviceId: 'dev-b', tokens: { operator: { token: 't3', role: 'operator', scopes: [], updatedAtMs: 7 } },
    });
  });

  it('counts malformed records as absent', () => {
    const records = ['{', '[]', JSON.stringify({ version: 2, deviceId: 'd', tokens: {} }), JSON.stringify({ version: 1, deviceId: 3, tokens: {} }),
      JSON.stringify({ version: 1, deviceId: 'd', tokens: [] }), JSON.stringify({ version: 1, deviceId: 'd', tokens: { operator: { token: 5 } } })];
    for (const text of records) {
      localStorage.setItem(DEVICE_AUTH_KEY, text);
      expect(loadDeviceAuthToken(localStorage, 'd', 'operator'), text).toBeNull();
    }
  });
});
