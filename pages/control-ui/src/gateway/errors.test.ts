import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  GatewayRequestError, connectErrorText, detailCodeOf, gatewayErrorText, isMissingScopeError,
} from './errors';
import { parseInboundFrame } from './messages';
import { randomUuid } from './uuid';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('gateway errors', () => {
  it('reads the detail code only from an object with a non-empty code text', () => {
    const cases: [unknown, string | null][] = [
      [{ code: 'AUTH_TOKEN_MISMATCH' }, 'AUTH_TOKEN_MISMATCH'],
      [{ code: '' }, null],
      [{ code: 5 }, null],
      [[{ code: 'X' }], null],
      ['AUTH_TOKEN_MISMATCH', null],
      [undefined, null],
    ];
    for (const [details, code] of cases) expect(detailCodeOf(details), JSON.stringify(details)).toBe(code);
  });

  it('fills the defaults of a request error', () => {
    expect(new GatewayRequestError(undefined)).toMatchObject({ name: 'GatewayRequestError', message: 'request failed', gatewayCode: 'UNAVAILABLE' });
  });

  it('maps texts by detail code, and the transport failures plainly', () => {
    const cases: [string, string | null, string][] = [
      ['whatever', 'AUTH_TOKEN_MISMATCH', 'gateway token mismatch'],
      ['whatever', 'AUTH_UNAUTHORIZED', 'gateway auth failed'],
      ['whatever', 'AUTH_RATE_LIMITED', 'too many failed authentication attempts'],
      ['whatever', 'PAIRING_REQUIRED', 'gateway pairing required'],
      ['whatever', 'AUTH_TOKEN_MISSING', 'gateway token missing'],
      ['whatever', 'CONTROL_UI_DEVICE_IDENTITY_REQUIRED', 'device identity required (use HTTPS/localhost or allow insecure auth explicitly)'],
      ['whatever', 'CONTROL_UI_ORIGIN_NOT_ALLOWED', 'origin not allowed (open the Control UI from the gateway host or allow it in gateway.controlUi.allowedOrigins)'],
      [' Failed to fetch ', 'OTHER', 'gateway connect failed'],
      ['CONNECT FAILED', null, 'gateway connect failed'],
      ['stale hash', 'OTHER', 'stale hash'],
    ];
    for (const [message, code, text] of cases) expect(gatewayErrorText(message, code), `${message}/${code}`).toBe(text);
  });

  it('shows a connect error\'s own message unless it is only a fetch failure with a code', () => {
    const cases: [string, string | null, string][] = [
      ['gateway token mismatch (rotated?)', 'AUTH_TOKEN_MISMATCH', 'gateway token mismatch (rotated?)'],
      ['TypeError:  Failed to fetch', 'PAIRING_REQUIRED', 'gateway pairing required'],
      ['fetch failed', 'SOMETHING', 'gateway connect failed'],
      ['fetch failed', null, 'fetch failed'],
    ];
    for (const [message, code, text] of cases) expect(connectErrorText(message, code), `${message}/${code}`).toBe(text);
  });

  it('recognises missing-scope errors', () => {
    expect(isMissingScopeError(new GatewayRequestError({ message: 'x', details: { code: 'AUTH_UNAUTHORIZED' } }))).toBe(true);
    expect(isMissingScopeError(new GatewayRequestError({ message: 'missing scope: operator.read' }))).toBe(true);
    expect(isMissingScopeError(new Error('missing scope: operator.read'))).toBe(false);
  });
});

describe('frames', () => {
  it('keeps responses and events and ignores everything else', () => {
    const cases: [string, unknown][] = [
      ['{"type":"res","id":"1","ok":true,"payload":3}', { type: 'res', id: '1', ok: true, payload: 3, error: undefined }],
      ['{"type":"res","id":"1","ok":false,"error":{"code":"E"}}', { type: 'res', id: '1', ok: false, payload: undefined, error: { code: 'E' } }],
      ['{"type":"event","event":"tick","seq":4}', { type: 'event', event: 'tick', payload: undefined, seq: 4 }],
      ['{"type":"event","event":"tick","seq":"4"}', { type: 'event', event: 'tick', payload: undefined, seq: undefined }],
      ['{"type":"req","id":"1","method":"x"}', null],
      ['{"type":"res"}', null],
      ['[1]', null],
      ['nope', null],
    ];
    for (const [text, frame] of cases) expect(parseInboundFrame(text), text).toEqual(frame);
  });
});

describe('UUIDs', () => {
  it('formats random bytes as a version 4 UUID when randomUUID is missing', () => {
    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array) => bytes.fill(0xff) });
    expect(randomUuid()).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
  });

  it('refuses without Web Crypto and warns once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('crypto', undefined);
    expect(() => randomUuid()).toThrow('Web Crypto is required for UUID generation');
    expect(() => randomUuid()).toThrow('Web Crypto is required for UUID generation');
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[uuid] crypto API missing; refusing insecure UUID generation');
  });
});
