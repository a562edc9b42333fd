import { describe, expect, it } from 'vitest';
import { GatewayRequestError } from '../../gateway/errors';
import { MemoryStorage } from '../../../test/support/memory-storage';
import { USAGE_DATE_PARAMS_KEY } from '../../settings/storage-keys';
import { isTimeZoneParamsRefusal, rememberUnsupportedGateway, unsupportedGatewayKeys, usageGatewayKey } from './date-params';

const PAGE = 'http://127.0.0.1:28789/control/usage';

describe('the key a gateway is remembered under', () => {
  it.each([
    ['', '__default__'],
    ['   ', '__default__'],
    ['ws://127.0.0.1:28789', 'ws://127.0.0.1:28789'],
    ['WS://LocalHost:28789/', 'ws://localhost:28789'],
    ['wss://Gateway.Example.com/Path//', 'wss://gateway.example.com/path'],
    [' ws://127.0.0.1:18789/ ', 'ws://127.0.0.1:18789'],
    ['/gw', 'http://127.0.0.1:28789/gw'],
  ])('%j is %j', (url, key) => {
    expect(usageGatewayKey(url, PAGE)).toBe(key);
  });
});

describe('the remembered refusals', () => {
  it('keeps each gateway once beside what else the record holds, and reads past a broken record', () => {
    const storage = new MemoryStorage();
    expect(unsupportedGatewayKeys(storage)).toEqual([]);
    storage.setItem(USAGE_DATE_PARAMS_KEY, '{not json');
    expect(unsupportedGatewayKeys(storage)).toEqual([]);
    storage.setItem(USAGE_DATE_PARAMS_KEY, JSON.stringify({ unsupportedGatewayKeys: ['ws://a', 7], other: 1 }));
    rememberUnsupportedGateway('ws://b', storage);
    rememberUnsupportedGateway('ws://b', storage);
    expect(JSON.parse(storage.getItem(USAGE_DATE_PARAMS_KEY)!)).toEqual({ unsupportedGatewayKeys: ['ws://a', 'ws://b'], other: 1 });
    expect(unsupportedGatewayKeys(storage)).toEqual(['ws://a', 'ws://b']);
  });

  const refusal = (message: string, details?: unknown) => new GatewayRequestError({ code: 'INVALID_REQUEST', message, details });
  it.each([
    [refusal("invalid sessions.usage params: at root: unexpected property 'mode'"), true],
    [refusal('invalid sessions.usage params: at root: unexpected property "utcOffset"'), true],
    [refusal('invalid sessions.usage params', { issues: [{ message: 'unexpected property', property: 'utcOffset' }] }), true],
    [refusal("invalid sessions.usage params: at root: unexpected property 'limit'"), false],
    [refusal("invalid sessions.usage params: startDate must match format 'date'"), false],
    [refusal("invalid usage.cost params: at root: unexpected property 'mode'"), true],
    [refusal("invalid usage.cost params: at root: unexpected property 'limit'"), false],
    [refusal('missing scope: operator.read'), false],
    [new Error("invalid sessions.usage params: at root: unexpected property 'mode'"), false],
  ])('%s counts as a refusal of the time-zone members: %s', (error, expected) => {
    expect(isTimeZoneParamsRefusal(error)).toBe(expected);
  });
});
