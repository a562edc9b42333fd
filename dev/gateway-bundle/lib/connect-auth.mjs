// The checks behind a "connect" request, in the order a connection meets
// them: a scripted failure, the protocol range, the page's origin, the device
// identity, then the credentials (shared token, password or device token).
// Each failure carries a detail code in `details.code`, which is what the
// control UI decides on.

import crypto from 'node:crypto';
import { isPlainObject } from './common.mjs';
import { isDeviceAuthError, verifyDevice } from './device-auth.mjs';

export const PROTOCOL_VERSION = 3;

export class ConnectError extends Error {
  constructor(detailCode, message, extraDetails = {}) {
    super(message);
    this.detailCode = detailCode;
    this.details = { code: detailCode, ...extraDetails };
  }

  // The `error` member of the failed response.
  toFrameError() {
    return { code: 'INVALID_REQUEST', message: this.message, details: this.details };
  }
}

// Compares two secrets in constant time; different lengths never match.
export function sameSecret(given, expected) {
  const a = Buffer.from(String(given));
  const b = Buffer.from(String(expected));
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function text(value) {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : '';
}

const LOOPBACK_HOST = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\])$/i;

// A browser page may connect when it comes from a loopback host, from the
// gateway's own host, or from an origin the configuration allows; clients
// that send no Origin (not a browser) are not asked.
export function originAllowed(origin, hostHeader, allowedOrigins = []) {
  if (origin === undefined) return true;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (LOOPBACK_HOST.test(url.hostname)) return true;
  if (hostHeader && url.host.toLowerCase() === String(hostHeader).toLowerCase()) return true;
  return allowedOrigins.includes(url.origin);
}

function checkProtocol(params) {
  const { minProtocol, maxProtocol } = params;
  if (!Number.isInteger(minProtocol) || !Number.isInteger(maxProtocol)
    || minProtocol > PROTOCOL_VERSION || maxProtocol < PROTOCOL_VERSION) {
    throw new ConnectError('PROTOCOL_UNSUPPORTED', `protocol ${PROTOCOL_VERSION} is outside ${minProtocol}..${maxProtocol}`);
  }
}

// The credential check. `auth` is the gateway's configuration: { token,
// password } (either may be empty); without both, every client is let in.
function authenticate(given, auth, storedDeviceToken) {
  const token = text(given?.token);
  const deviceToken = text(given?.deviceToken);
  const password = text(given?.password);
  if (!auth.token && !auth.password) return 'none';
  if (password) {
    if (!auth.password) throw new ConnectError('AUTH_PASSWORD_NOT_CONFIGURED', 'gateway has no password configured');
    if (!sameSecret(password, auth.password)) throw new ConnectError('AUTH_PASSWORD_MISMATCH', 'gateway password mismatch');
    return 'password';
  }
  if (token) {
    if (auth.token && sameSecret(token, auth.token)) return 'token';
    if (storedDeviceToken && sameSecret(token, storedDeviceToken)) return 'device-token';
    if (deviceToken) {
      if (storedDeviceToken && sameSecret(deviceToken, storedDeviceToken)) return 'device-token';
      throw new ConnectError('AUTH_DEVICE_TOKEN_MISMATCH', 'device token mismatch');
    }
    if (!auth.token) throw new ConnectError('AUTH_TOKEN_NOT_CONFIGURED', 'gateway has no token configured');
    throw new ConnectError('AUTH_TOKEN_MISMATCH', 'gateway token mismatch', storedDeviceToken
      ? { canRetryWithDeviceToken: true, recommendedNextStep: 'retry_with_device_token' }
      : { canRetryWithDeviceToken: false, recommendedNextStep: 'update_auth_credentials' });
  }
  if (auth.password && !auth.token) throw new ConnectError('AUTH_PASSWORD_MISSING', 'gateway password missing');
  throw new ConnectError('AUTH_TOKEN_MISSING', 'gateway token missing');
}

// Checks one connect request. `connection` holds { origin, host,
// challengeNonce }, `gateway` the configuration, the scenario, the scripted
// failures and the device token store. Returns { client, role, scopes,
// device, authMode } or throws a ConnectError.
export function checkConnect(params, connection, gateway) {
  const scripted = gateway.takeConnectFailure();
  if (scripted) throw new ConnectError(scripted.code, scripted.message ?? scripted.code.toLowerCase().replaceAll('_', ' '), scripted.details);
  if (!isPlainObject(params)) throw new ConnectError('INVALID_REQUEST', 'connect params must be an object');
  checkProtocol(params);
  if (!originAllowed(connection.origin, connection.host, gateway.allowedOrigins())) {
    throw new ConnectError('CONTROL_UI_ORIGIN_NOT_ALLOWED', `origin not allowed: ${connection.origin}`);
  }
  const client = isPlainObject(params.client) ? params.client : {};
  const role = typeof params.role === 'string' ? params.role : 'operator';
  const scopes = Array.isArray(params.scopes) ? params.scopes.filter((s) => typeof s === 'string') : [];
  let device = null;
  if (params.device !== undefined) {
    try {
      device = verifyDevice(params.device, {
        clientId: String(client.id ?? ''),
        clientMode: String(client.mode ?? ''),
        role,
        scopes,
        token: typeof params.auth?.token === 'string' ? params.auth.token : '',
        challengeNonce: connection.challengeNonce,
      });
    } catch (e) {
      if (isDeviceAuthError(e)) throw new ConnectError(e.code, e.message);
      throw e;
    }
  } else if (gateway.scenario.requireDevice) {
    throw new ConnectError('CONTROL_UI_DEVICE_IDENTITY_REQUIRED', 'device identity required');
  }
  const stored = device ? gateway.devices.token(device.id, role) : null;
  const authMode = authenticate(params.auth, gateway.auth(), stored?.token ?? '');
  return { client, role, scopes, device, authMode };
}
