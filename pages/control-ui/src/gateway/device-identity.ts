// The browser's device identity: an Ed25519 key pair kept in local storage,
// one per page origin; its id is the hex SHA-256 of the raw public key. The
// signature comes from @noble/ed25519, whose async API takes SHA-512 from
// Web Crypto, so every browser with Web Crypto signs the same way whether or
// not its Web Crypto knows Ed25519 itself.
import { getPublicKeyAsync, signAsync, utils } from '@noble/ed25519';
import { decodeBase64Url, encodeBase64Url, hexOf } from './base64url';
import { readJsonObject, writeItem } from '../settings/browser-storage';
import { DEVICE_IDENTITY_KEY } from '../settings/storage-keys';

export interface DeviceIdentity {
  version: 1;
  deviceId: string;
  publicKey: string;
  privateKey: string;
  createdAtMs: number;
}

// Web Crypto's digest and signing need its subtle interface (secure pages).
export function hasWebCryptoSubtle(): boolean {
  return typeof globalThis.crypto?.subtle?.digest === 'function';
}

export async function deviceIdOf(publicKey: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', publicKey as Uint8Array<ArrayBuffer>);
  return hexOf(new Uint8Array(digest));
}

function storedKeys(record: Record<string, unknown>): { publicKey: Uint8Array; createdAtMs: number } | null {
  if (record.version !== 1 || typeof record.publicKey !== 'string' || typeof record.privateKey !== 'string') return null;
  const publicKey = decodeBase64Url(record.publicKey);
  const seed = decodeBase64Url(record.privateKey);
  if (publicKey?.length !== 32 || seed?.length !== 32) return null;
  const createdAtMs = typeof record.createdAtMs === 'number' ? record.createdAtMs : Date.now();
  return { publicKey, createdAtMs };
}

// The stored identity, or a new one (stored when there is storage). An
// unreadable record counts as absent; a stored id that is not the digest of
// its key is corrected and stored again.
export async function loadOrCreateDeviceIdentity(storage: Storage | null): Promise<DeviceIdentity> {
  const record = readJsonObject(storage, DEVICE_IDENTITY_KEY);
  const stored = record ? storedKeys(record) : null;
  if (record && stored) {
    const identity: DeviceIdentity = {
      version: 1,
      deviceId: await deviceIdOf(stored.publicKey),
      publicKey: record.publicKey as string,
      privateKey: record.privateKey as string,
      createdAtMs: stored.createdAtMs,
    };
    if (record.deviceId !== identity.deviceId) writeItem(storage, DEVICE_IDENTITY_KEY, JSON.stringify(identity));
    return identity;
  }
  const seed = utils.randomSecretKey();
  const publicKey = await getPublicKeyAsync(seed);
  const identity: DeviceIdentity = {
    version: 1,
    deviceId: await deviceIdOf(publicKey),
    publicKey: encodeBase64Url(publicKey),
    privateKey: encodeBase64Url(seed),
    createdAtMs: Date.now(),
  };
  writeItem(storage, DEVICE_IDENTITY_KEY, JSON.stringify(identity));
  return identity;
}

// The Ed25519 signature of the UTF-8 text, in base64url without padding.
export async function signWithDevice(identity: DeviceIdentity, text: string): Promise<string> {
  const seed = decodeBase64Url(identity.privateKey);
  if (!seed) throw new Error('device identity holds no valid key');
  return encodeBase64Url(await signAsync(new TextEncoder().encode(text), seed));
}

// This browser's device id as its stored identity names it (corrected at
// every connect), without creating one; null when none is stored.
export function storedDeviceId(storage: Storage | null): string | null {
  const deviceId = readJsonObject(storage, DEVICE_IDENTITY_KEY)?.deviceId;
  return typeof deviceId === 'string' && deviceId !== '' ? deviceId : null;
}
