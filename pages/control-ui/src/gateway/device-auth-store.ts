// Device tokens the gateway issued to this browser's device, one per role,
// kept in local storage for the device id they belong to.
import { readJsonObject, writeItem } from '../settings/browser-storage';
import { DEVICE_AUTH_KEY } from '../settings/storage-keys';

export interface DeviceAuthToken {
  token: string;
  role: string;
  scopes: string[];
  updatedAtMs: number;
}

interface DeviceAuthStore {
  version: 1;
  deviceId: string;
  tokens: Record<string, DeviceAuthToken>;
}

// Trimmed, without empty ones or repeats, with the scopes that "admin" and
// "write" imply, sorted.
export function normalizeScopes(scopes: readonly string[]): string[] {
  const set = new Set(scopes.map((s) => s.trim()).filter((s) => s !== ''));
  if (set.has('operator.admin')) {
    set.add('operator.read');
    set.add('operator.write');
  }
  if (set.has('operator.write')) set.add('operator.read');
  return [...set].sort();
}

function readStore(storage: Storage | null): DeviceAuthStore | null {
  const record = readJsonObject(storage, DEVICE_AUTH_KEY);
  if (!record || record.version !== 1 || typeof record.deviceId !== 'string') return null;
  const tokens = record.tokens;
  if (typeof tokens !== 'object' || tokens === null || Array.isArray(tokens)) return null;
  return record as unknown as DeviceAuthStore;
}

function storeFor(storage: Storage | null, deviceId: string): DeviceAuthStore {
  const current = readStore(storage);
  return current?.deviceId === deviceId ? current : { version: 1, deviceId, tokens: {} };
}

export function loadDeviceAuthToken(storage: Storage | null, deviceId: string, role: string): DeviceAuthToken | null {
  const store = readStore(storage);
  if (store?.deviceId !== deviceId) return null;
  const entry = store.tokens[role] as Partial<DeviceAuthToken> | undefined;
  if (typeof entry?.token !== 'string' || entry.token === '') return null;
  return {
    token: entry.token,
    role,
    scopes: Array.isArray(entry.scopes) ? entry.scopes.filter((s): s is string => typeof s === 'string') : [],
    updatedAtMs: typeof entry.updatedAtMs === 'number' ? entry.updatedAtMs : 0,
  };
}

export function storeDeviceAuthToken(
  storage: Storage | null,
  entry: { deviceId: string; role: string; token: string; scopes: readonly string[]; nowMs: number },
): void {
  const store = storeFor(storage, entry.deviceId);
  store.tokens[entry.role] = {
    token: entry.token,
    role: entry.role,
    scopes: normalizeScopes(entry.scopes),
    updatedAtMs: entry.nowMs,
  };
  writeItem(storage, DEVICE_AUTH_KEY, JSON.stringify(store));
}

export function clearDeviceAuthToken(storage: Storage | null, deviceId: string, role: string): void {
  const store = readStore(storage);
  if (store?.deviceId !== deviceId || !(role in store.tokens)) return;
  delete store.tokens[role];
  writeItem(storage, DEVICE_AUTH_KEY, JSON.stringify(store));
}
