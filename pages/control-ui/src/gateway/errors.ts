// Errors of gateway requests and the detail codes the UI decides on.
import { isPlainObject } from '../settings/browser-storage';
import type { GatewayErrorShape } from './messages';

export class GatewayRequestError extends Error {
  readonly gatewayCode: string;
  readonly details: unknown;

  constructor(error: GatewayErrorShape | undefined) {
    super(error?.message || 'request failed');
    this.name = 'GatewayRequestError';
    this.gatewayCode = error?.code || 'UNAVAILABLE';
    this.details = error?.details;
  }
}

// `details.code` when `details` is a non-array object and the code a
// non-empty text; every decision that names an error code reads this.
export function detailCodeOf(details: unknown): string | null {
  if (!isPlainObject(details)) return null;
  const { code } = details;
  return typeof code === 'string' && code !== '' ? code : null;
}

export function requestErrorDetailCode(error: unknown): string | null {
  return error instanceof GatewayRequestError ? detailCodeOf(error.details) : null;
}

// After these the client does not reconnect by itself.
export const TERMINAL_CONNECT_CODES: ReadonlySet<string> = new Set([
  'AUTH_TOKEN_MISSING',
  'AUTH_BOOTSTRAP_TOKEN_INVALID',
  'AUTH_PASSWORD_MISSING',
  'AUTH_PASSWORD_MISMATCH',
  'AUTH_RATE_LIMITED',
  'PAIRING_REQUIRED',
  'CONTROL_UI_DEVICE_IDENTITY_REQUIRED',
  'DEVICE_IDENTITY_REQUIRED',
]);

const RECOMMENDED_NEXT_STEPS: ReadonlySet<string> = new Set([
  'retry_with_device_token',
  'update_auth_configuration',
  'update_auth_credentials',
  'wait_then_retry',
  'review_auth_configuration',
]);

// The hints a connect failure may carry beside its detail code.
export function connectFailureHints(details: unknown): {
  canRetryWithDeviceToken: boolean;
  recommendedNextStep: string | null;
} {
  const record = isPlainObject(details) ? details : {};
  const step = typeof record.recommendedNextStep === 'string' ? record.recommendedNextStep.trim() : '';
  return {
    canRetryWithDeviceToken: record.canRetryWithDeviceToken === true,
    recommendedNextStep: RECOMMENDED_NEXT_STEPS.has(step) ? step : null,
  };
}

// A view shows its missing-scope text for these.
export function isMissingScopeError(error: unknown): boolean {
  return error instanceof GatewayRequestError
    && (detailCodeOf(error.details) === 'AUTH_UNAUTHORIZED' || error.message.includes('missing scope: operator.read'));
}

export function missingScopeText(what: string): string {
  return `This connection is missing operator.read, so ${what} cannot be loaded yet.`;
}

/** The texts some detail codes are shown as, in every language. */
export const MAPPED_TEXTS: Readonly<Record<string, string>> = {
  AUTH_TOKEN_MISMATCH: 'gateway token mismatch',
  AUTH_UNAUTHORIZED: 'gateway auth failed',
  AUTH_RATE_LIMITED: 'too many failed authentication attempts',
  PAIRING_REQUIRED: 'gateway pairing required',
  CONTROL_UI_DEVICE_IDENTITY_REQUIRED: 'device identity required (use HTTPS/localhost or allow insecure auth explicitly)',
  CONTROL_UI_ORIGIN_NOT_ALLOWED:
    'origin not allowed (open the Control UI from the gateway host or allow it in gateway.controlUi.allowedOrigins)',
  AUTH_TOKEN_MISSING: 'gateway token missing',
};

const CONNECT_FAILED_TEXTS = new Set(['fetch failed', 'failed to fetch', 'connect failed']);
/** What a transport failure is shown as. */
export const CONNECT_FAILED_TEXT = 'gateway connect failed';

// The text shown for a gateway error: known detail codes have their own
// text; otherwise the message, with the transport failures put plainly.
export function gatewayErrorText(message: string, detailCode: string | null): string {
  const mapped = detailCode ? MAPPED_TEXTS[detailCode] : undefined;
  if (mapped) return mapped;
  return CONNECT_FAILED_TEXTS.has(message.trim().toLowerCase()) ? CONNECT_FAILED_TEXT : message;
}

// A failed connect shows its own message, unless that is only the browser's
// fetch failure and a detail code says more.
export function connectErrorText(message: string, errorCode: string | null): string {
  if (errorCode && /^(typeerror:\s*)?(fetch failed|failed to fetch)$/i.test(message.trim())) {
    return gatewayErrorText(message, errorCode);
  }
  return message;
}
