import { describe, expect, it } from 'vitest';
import { chooseCredentials, isTrustedGatewayUrl, shouldArmDeviceTokenRetry } from './credentials';

describe('trusted gateway URL', () => {
  const cases: [string, string, boolean][] = [
    ['ws://127.0.0.1:28789', 'http://127.0.0.1:28789/', true],
    ['ws://localhost:1', 'https://elsewhere.example/', true],
    ['ws://LOCALHOST:1', 'https://elsewhere.example/', true],
    ['ws://[::1]:9', 'https://elsewhere.example/', true],
    ['ws://127.8.9.10', 'https://elsewhere.example/', true],
    ['wss://gw.example:8443/ws', 'https://gw.example:8443/ui', true],
    ['wss://gw.example:8444/ws', 'https://gw.example:8443/ui', false],
    ['ws://gw.example', 'http://127.0.0.1:28789/', false],
    ['ws://127evil.example', 'http://x.example/', false],
    ['/relative', 'http://gw.example:3000/', true],
    ['ws://[bad', 'http://127.0.0.1/', false],
  ];
  it.each(cases)('%s from %s: %s', (url, page, trusted) => {
    expect(isTrustedGatewayUrl(url, page)).toBe(trusted);
  });
});

describe('choosing the credentials', () => {
  const none = { explicitToken: null, password: null, storedToken: null, retryPending: false, trustedUrl: true };
  const cases = [
    { name: 'nothing at all', input: none, auth: null, signing: '', sentDeviceToken: false, fallback: false },
    { name: 'stored device token alone', input: { ...none, storedToken: 'dev' }, auth: { token: 'dev', deviceToken: 'dev' }, signing: 'dev', sentDeviceToken: true, fallback: false },
    { name: 'explicit token alone', input: { ...none, explicitToken: 'tok' }, auth: { token: 'tok' }, signing: 'tok', sentDeviceToken: false, fallback: false },
    { name: 'explicit and stored, no retry', input: { ...none, explicitToken: 'tok', storedToken: 'dev' }, auth: { token: 'tok' }, signing: 'tok', sentDeviceToken: false, fallback: true },
    { name: 'explicit and stored, retry, trusted', input: { ...none, explicitToken: 'tok', storedToken: 'dev', retryPending: true }, auth: { token: 'tok', deviceToken: 'dev' }, signing: 'tok', sentDeviceToken: true, fallback: true },
    { name: 'explicit and stored, retry, untrusted', input: { ...none, explicitToken: 'tok', storedToken: 'dev', retryPending: true, trustedUrl: false }, auth: { token: 'tok' }, signing: 'tok', sentDeviceToken: false, fallback: true },
    { name: 'password and stored', input: { ...none, password: 'pw', storedToken: 'dev' }, auth: { password: 'pw' }, signing: '', sentDeviceToken: false, fallback: false },
    { name: 'token and password', input: { ...none, explicitToken: 'tok', password: 'pw' }, auth: { token: 'tok', password: 'pw' }, signing: 'tok', sentDeviceToken: false, fallback: false },
  ];
  it.each(cases)('$name', ({ input, auth, signing, sentDeviceToken, fallback }) => {
    expect(chooseCredentials(input)).toEqual({ auth, signingToken: signing, sentDeviceToken, canFallBackToSharedToken: fallback });
  });
});

describe('arming the device-token retry', () => {
  const armed = {
    budgetUsed: false, sentDeviceToken: false, explicitToken: 'tok', hasIdentity: true, storedToken: 'dev',
    trustedUrl: true, detailCode: 'AUTH_TOKEN_MISMATCH', details: { code: 'AUTH_TOKEN_MISMATCH' },
  };
  const cases = [
    { name: 'token mismatch with everything in place', change: {}, arms: true },
    { name: 'advised by the hint alone', change: { detailCode: 'AUTH_UNAUTHORIZED', details: { canRetryWithDeviceToken: true } }, arms: true },
    { name: 'advised by the next step', change: { detailCode: null, details: { recommendedNextStep: ' retry_with_device_token ' } }, arms: true },
    { name: 'not advised', change: { detailCode: 'AUTH_UNAUTHORIZED', details: { recommendedNextStep: 'wait_then_retry' } }, arms: false },
    { name: 'budget spent', change: { budgetUsed: true }, arms: false },
    { name: 'device token already sent', change: { sentDeviceToken: true }, arms: false },
    { name: 'no explicit token', change: { explicitToken: null }, arms: false },
    { name: 'no device identity', change: { hasIdentity: false }, arms: false },
    { name: 'no stored token', change: { storedToken: null }, arms: false },
    { name: 'untrusted gateway', change: { trustedUrl: false }, arms: false },
  ];
  it.each(cases)('$name', ({ change, arms }) => {
    expect(shouldArmDeviceTokenRetry({ ...armed, ...change })).toBe(arms);
  });
});
