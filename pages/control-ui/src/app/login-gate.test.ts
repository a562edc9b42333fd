// The log-in gate stores its URL and token at every keystroke, so a reload
// before Connect keeps what was typed; the password stays in memory.
import { describe, expect, it } from 'vitest';
import { openAppAt, useAppTestPage } from './test-helpers';

const field = (root: Element, name: string) => root.querySelector<HTMLInputElement>(`main.login-gate input[name="${name}"]`)!;

function type(input: HTMLInputElement, text: string): void {
  for (let end = 1; end <= text.length; end += 1) {
    input.value = text.slice(0, end);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

describe('the log-in gate', () => {
  useAppTestPage();

  it('keeps the typed URL and token over a reload, the token in session storage only', async () => {
    const app = await openAppAt('/');
    type(field(app, 'token'), 'typed-token');
    type(field(app, 'gatewayUrl'), 'wss://gw.example:9443 ');
    type(field(app, 'password'), 'typed-password');
    await app.updateComplete;
    expect(field(app, 'gatewayUrl').value).toBe('wss://gw.example:9443 ');
    expect(sessionStorage.getItem('brimvale.control.token.v1:wss://gw.example:9443')).toBe('typed-token');
    expect(JSON.stringify({ ...localStorage })).not.toContain('typed-token');
    expect(JSON.stringify({ ...localStorage, ...sessionStorage })).not.toContain('typed-password');

    app.remove();
    const reloaded = await openAppAt('/');
    expect([field(reloaded, 'gatewayUrl').value, field(reloaded, 'token').value, field(reloaded, 'password').value])
      .toEqual(['wss://gw.example:9443', 'typed-token', '']);
  });
});
