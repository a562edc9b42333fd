import { describe, expect, it } from 'vitest';
import { defaultGatewayUrl, normalisedGatewayKey } from './gateway-url';

describe('the default gateway URL', () => {
  it.each([
    { page: 'http://127.0.0.1:28789/#token=abc', basePath: '', expected: 'ws://127.0.0.1:28789' },
    { page: 'https://gateway.example/ui/chat', basePath: '/ui', expected: 'wss://gateway.example/ui' },
    { page: 'http://localhost:8080/x', basePath: '/x', expected: 'ws://localhost:8080/x' },
  ])('$page under "$basePath" is $expected', ({ page, basePath, expected }) => {
    expect(defaultGatewayUrl(page, basePath)).toBe(expected);
  });
});

describe('the storage suffix of a gateway URL', () => {
  const page = 'http://127.0.0.1:28789/ui/chat';
  it.each([
    { url: '', expected: 'default' },
    { url: '   ', expected: 'default' },
    { url: 'ws://127.0.0.1:28789', expected: 'ws://127.0.0.1:28789' },
    { url: ' ws://127.0.0.1:28789/ ', expected: 'ws://127.0.0.1:28789' },
    { url: 'wss://remote.example/gw///', expected: 'wss://remote.example/gw' },
    { url: 'ws://remote.example/gw?x=1#y', expected: 'ws://remote.example/gw' },
    { url: '/other', expected: 'http://127.0.0.1:28789/other' },
    { url: 'relative', expected: 'http://127.0.0.1:28789/ui/relative' },
    { url: 'ws://[::1', expected: 'ws://[::1' },
  ])('"$url" is stored under "$expected"', ({ url, expected }) => {
    expect(normalisedGatewayKey(url, page)).toBe(expected);
  });
});
