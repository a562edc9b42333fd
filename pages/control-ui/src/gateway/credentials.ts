// Which credentials a connect sends, and when a refused shared token may be
// retried once with the stored device token. Pure functions of their inputs.
import type { ConnectAuth } from './messages';
import { connectFailureHints } from './errors';
import type { DeviceAuthToken } from './device-auth-store';

const LOOPBACK_HOSTS = new Set(['localhost', '::1', '[::1]', '127.0.0.1']);

// A device token may travel beside a shared token only to a gateway on this
// machine or on the page's own host and port.
export function isTrustedGatewayUrl(url: string, pageHref: string): boolean {
  let target: URL;
  let page: URL;
  try {
    target = new URL(url, pageHref);
    page = new URL(pageHref);
  } catch {
    return false;
  }
  const host = target.hostname.toLowerCase();
  if (LOOPBACK_HOSTS.has(host) || host.startsWith('127.')) return true;
  return target.host.toLowerCase() === page.host.toLowerCase();
}

const OPERATOR_SCOPES = ['operator.read', 'operator.write', 'operator.admin'];

// The stored token counts for the operator role only when it can read or
// write; for other roles whatever is stored.
export function usableStoredToken(entry: DeviceAuthToken | null, role: string): string | null {
  if (!entry) return null;
  if (role === 'operator' && !entry.scopes.some((s) => OPERATOR_SCOPES.includes(s))) return null;
  return entry.token;
}

export interface CredentialInput {
  explicitToken: string | null;
  password: string | null;
  storedToken: string | null;
  retryPending: boolean;
  trustedUrl: boolean;
}

export interface ChosenCredentials {
  auth: ConnectAuth | null;
  // The token the device signs over: the one sent as `auth.token`.
  signingToken: string;
  sentDeviceToken: boolean;
  canFallBackToSharedToken: boolean;
}

export function chooseCredentials(input: CredentialInput): ChosenCredentials {
  const { explicitToken, password, storedToken } = input;
  const resolvedDeviceToken = !explicitToken && !password ? storedToken : null;
  const retryDeviceToken = input.retryPending && explicitToken && storedToken && input.trustedUrl ? storedToken : null;
  const token = explicitToken ?? resolvedDeviceToken;
  const deviceToken = retryDeviceToken ?? resolvedDeviceToken;
  let auth: ConnectAuth | null = null;
  if (token || password) {
    auth = {};
    if (token) auth.token = token;
    if (deviceToken) auth.deviceToken = deviceToken;
    if (password) auth.password = password;
  }
  return {
    auth,
    signingToken: token ?? '',
    sentDeviceToken: deviceToken !== null,
    canFallBackToSharedToken: Boolean(storedToken && explicitToken),
  };
}

// Whether a refused connect is retried once with the device token beside the
// shared token.
export function shouldArmDeviceTokenRetry(input: {
  budgetUsed: boolean;
  sentDeviceToken: boolean;
  explicitToken: string | null;
  hasIdentity: boolean;
  storedToken: string | null;
  trustedUrl: boolean;
  detailCode: string | null;
  details: unknown;
}): boolean {
  const hints = connectFailureHints(input.details);
  const advised = hints.canRetryWithDeviceToken
    || hints.recommendedNextStep === 'retry_with_device_token'
    || input.detailCode === 'AUTH_TOKEN_MISMATCH';
  return !input.budgetUsed && !input.sentDeviceToken && Boolean(input.explicitToken) && input.hasIdentity
    && Boolean(input.storedToken) && advised && input.trustedUrl;
}
