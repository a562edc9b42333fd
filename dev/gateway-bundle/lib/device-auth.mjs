// Device identity of a connecting client: the "device" block of the connect
// request proves that the client holds the Ed25519 key whose SHA-256 digest
// is its device id, by signing the connection's parameters together with the
// challenge nonce and the signing time. Paired devices get a token per role,
// kept in the stand-in's data file so that they survive a restart.

import crypto from 'node:crypto';
import path from 'node:path';
import { DATA_FILE, isPlainObject, readJson, updateJson } from './common.mjs';

// How far the signing time may lie from the gateway's clock.
export const SIGNATURE_MAX_SKEW_MS = 10 * 60 * 1000;

// The text the client signs: fields joined with "|", scopes with ",".
export function deviceSigningText({ deviceId, clientId, clientMode, role, scopes, signedAtMs, token, nonce }) {
  return ['v2', deviceId, clientId, clientMode, role, scopes.join(','), String(signedAtMs), token ?? '', nonce ?? ''].join('|');
}

function decodeBase64Url(text) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9_-]*$/.test(text)) return null;
  return Buffer.from(text, 'base64url');
}

export function deviceIdOf(publicKeyRaw) {
  return crypto.createHash('sha256').update(publicKeyRaw).digest('hex');
}

class DeviceAuthError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// Checks the device block against the connect parameters and the nonce this
// connection was challenged with (null when no challenge went out). Throws a
// DeviceAuthError with the detail code of the first problem found.
export function verifyDevice(device, { clientId, clientMode, role, scopes, token, challengeNonce, now = Date.now() }) {
  if (!isPlainObject(device) || typeof device.id !== 'string') {
    throw new DeviceAuthError('DEVICE_AUTH_INVALID', 'device block is malformed');
  }
  const publicKey = decodeBase64Url(device.publicKey);
  if (!publicKey || publicKey.length !== 32) {
    throw new DeviceAuthError('DEVICE_AUTH_PUBLIC_KEY_INVALID', 'device public key must be 32 bytes in base64url');
  }
  if (device.id !== deviceIdOf(publicKey)) {
    throw new DeviceAuthError('DEVICE_AUTH_DEVICE_ID_MISMATCH', 'device id does not match its public key');
  }
  const nonce = typeof device.nonce === 'string' ? device.nonce : '';
  if (challengeNonce !== null && nonce === '') {
    throw new DeviceAuthError('DEVICE_AUTH_NONCE_REQUIRED', 'device signature must carry the challenge nonce');
  }
  if (challengeNonce !== null && nonce !== challengeNonce) {
    throw new DeviceAuthError('DEVICE_AUTH_NONCE_MISMATCH', 'device nonce does not match the challenge');
  }
  if (!Number.isSafeInteger(device.signedAt) || Math.abs(now - device.signedAt) > SIGNATURE_MAX_SKEW_MS) {
    throw new DeviceAuthError('DEVICE_AUTH_SIGNATURE_EXPIRED', 'device signature is too old or from the future');
  }
  const signature = decodeBase64Url(device.signature);
  const text = deviceSigningText({
    deviceId: device.id, clientId, clientMode, role, scopes, signedAtMs: device.signedAt, token, nonce,
  });
  let valid = false;
  try {
    const key = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: device.publicKey }, format: 'jwk' });
    valid = signature !== null && signature.length === 64 && crypto.verify(null, Buffer.from(text, 'utf8'), key, signature);
  } catch {
    valid = false;
  }
  if (!valid) throw new DeviceAuthError('DEVICE_AUTH_SIGNATURE_INVALID', 'device signature is invalid');
  return { id: device.id, publicKey: device.publicKey };
}

export function isDeviceAuthError(e) {
  return e instanceof DeviceAuthError;
}

// ---------------------------------------------------------------- device tokens

// Tokens live under `devices` in the data file:
// { deviceId: { publicKey, pairedAtMs, tokens: { role: { token, scopes, issuedAtMs } } } }.
export class DeviceTokenStore {
  constructor(dir) {
    this.file = path.join(dir, DATA_FILE);
  }

  #devices() {
    const read = readJson(this.file);
    if (!read.exists || read.error || !isPlainObject(read.value) || !isPlainObject(read.value.devices)) return {};
    return read.value.devices;
  }

  token(deviceId, role) {
    const entry = this.#devices()[deviceId];
    const record = isPlainObject(entry) && isPlainObject(entry.tokens) ? entry.tokens[role] : undefined;
    return isPlainObject(record) && typeof record.token === 'string' ? record : null;
  }

  list() {
    return Object.entries(this.#devices()).map(([deviceId, entry]) => ({
      deviceId,
      publicKey: entry?.publicKey,
      pairedAtMs: entry?.pairedAtMs,
      roles: Object.keys(isPlainObject(entry?.tokens) ? entry.tokens : {}),
    }));
  }

  // The role tokens of each device as an operator may see them: role,
  // scopes and times, never the token itself.
  summaries() {
    return Object.entries(this.#devices()).map(([deviceId, entry]) => ({
      deviceId,
      createdAtMs: entry?.pairedAtMs,
      tokens: Object.entries(isPlainObject(entry?.tokens) ? entry.tokens : {}).map(([role, record]) => ({
        role,
        scopes: Array.isArray(record?.scopes) ? record.scopes : [],
        createdAtMs: record?.issuedAtMs,
        ...(typeof record?.revokedAtMs === 'number' ? { revokedAtMs: record.revokedAtMs } : {}),
      })),
    }));
  }

  has(deviceId) {
    return Object.hasOwn(this.#devices(), deviceId);
  }

  // Takes the role's token away (its scopes stay on record); the device gets
  // a new one at its next connection. False when it held none.
  revoke(deviceId, role) {
    return updateJson(this.file, {}, (data) => {
      const record = isPlainObject(data?.devices?.[deviceId]?.tokens) ? data.devices[deviceId].tokens[role] : undefined;
      if (!isPlainObject(record) || typeof record.token !== 'string') return { value: false, write: false };
      data.devices[deviceId].tokens[role] = { scopes: record.scopes, issuedAtMs: record.issuedAtMs, revokedAtMs: Date.now() };
      return { value: true, write: true };
    });
  }

  // The device's token for the role, issued at its first connection; a new
  // one when `rotate` is set.
  issue(device, role, scopes, { rotate = false } = {}) {
    return updateJson(this.file, {}, (data) => {
      if (!isPlainObject(data)) throw new Error(`${DATA_FILE} must hold a JSON object`);
      data.devices = isPlainObject(data.devices) ? data.devices : {};
      const entry = isPlainObject(data.devices[device.id])
        ? data.devices[device.id]
        : { publicKey: device.publicKey, pairedAtMs: Date.now(), tokens: {} };
      entry.tokens = isPlainObject(entry.tokens) ? entry.tokens : {};
      const current = entry.tokens[role];
      if (!rotate && isPlainObject(current) && typeof current.token === 'string') {
        return { value: current, write: false };
      }
      const record = { token: crypto.randomBytes(24).toString('base64url'), scopes, issuedAtMs: Date.now() };
      entry.tokens[role] = record;
      data.devices[device.id] = entry;
      return { value: record, write: true };
    });
  }
}
