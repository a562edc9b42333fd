import { describe, expect, it } from 'vitest';
import { redactText } from './redact-text';

describe('the log redaction of a text', () => {
  it.each([
    ['http://127.0.0.1:28789/#token=abc%2Bd', 'http://127.0.0.1:28789/#token=***'],
    ['url http://x/?a=1&token=zz&b=2 end', 'url http://x/?a=1&token=***&b=2 end'],
    ['proxy http://user:pa%40ss@proxy.local:8080', 'proxy http://***@proxy.local:8080'],
    ['http://host/path@x', 'http://host/path@x'],
    ['maxtoken=5 stays', 'maxtoken=5 stays'],
    ['no secrets here', 'no secrets here'],
    ['http://a.example,https://user:pw@b.example', 'http://a.example,https://***@b.example'],
    ['http://u:p@a,https://v:q@b:1/x', 'http://***@a,https://***@b:1/x'],
    ['socks5://a;http://u:p@b', 'socks5://a;http://***@b'],
    ['?token=a&token=b&token=', '?token=***&token=***&token='],
    ['"http://u:p@h"\r\n', '"http://***@h"\r\n'],
  ])('%j', (text, redacted) => {
    expect(redactText(text)).toBe(redacted);
  });

  it('masks a long text of many URLs and parameters in one pass', () => {
    const urls = 'http://a,'.repeat(200_000);
    expect(redactText(`${urls}https://user:pw@b`)).toBe(`${urls}https://***@b`);
    expect(redactText('&token=s'.repeat(200_000))).toBe('&token=***'.repeat(200_000));
    expect(redactText(`http://${'@'.repeat(1_000_000)}host`)).toBe('http://***@host');
  });
});
