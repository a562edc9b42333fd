// The log-in gate stores its URL and token at every keystroke, so a reload
// before Connect keeps what was typed; the password stays in memory. Below
// the fields it shows the hints for the last refusal.
import { describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { connectRequestOf } from '../../test/support/gateway/test-helpers';
import { hintText, type OverviewHint } from '../views/overview/overview-summary';
import { openAppAt, stubCryptoWithoutSubtle, useAppTestPage } from '../../test/support/app/test-helpers';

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

  it('shows and hides each secret with its own toggle, the other staying as it was', async () => {
    const app = await openAppAt('/');
    const click = async (action: string) => {
      app.querySelector<HTMLButtonElement>(`main.login-gate [data-action="${action}"]`)!.click();
      await app.updateComplete;
    };
    const types = () => [field(app, 'token').type, field(app, 'password').type];
    expect(types()).toEqual(['password', 'password']);
    await click('toggle-token');
    expect(types()).toEqual(['text', 'password']);
    await click('toggle-password');
    expect(types()).toEqual(['text', 'text']);
    await click('toggle-token');
    expect(types()).toEqual(['password', 'text']);
  });

  // The gate is all the page shows while a connect is refused, so the hints
  // for the refusal and for a plain-HTTP page stand on it.
  it.each([
    ['a pairing refusal', 'PAIRING_REQUIRED', true, ['pairing']],
    ['a refused password', 'AUTH_PASSWORD_MISMATCH', true, ['auth']],
    ['another refusal on a plain-HTTP page', 'CONTROL_UI_DEVICE_IDENTITY_REQUIRED', false, ['insecure']],
  ])('hints after %s', async (_name, code, secure, hints) => {
    stubCryptoWithoutSubtle();
    vi.stubGlobal('isSecureContext', secure);
    const app = await openAppAt('/#token=t');
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
    const socket = FakeWebSocket.latest();
    socket.open();
    socket.event('connect.challenge', { nonce: 'n' });
    socket.respond(await connectRequestOf(socket), { error: { code: 'INVALID_REQUEST', message: 'refused', details: { code } } });
    await vi.waitFor(() => expect(app.gateway.lastErrorCode).toBe(code));
    await app.updateComplete;
    const shown = [...app.querySelectorAll('main.login-gate [data-hint]')];
    expect(shown.map((hint) => hint.getAttribute('data-hint'))).toEqual(hints);
    expect(shown.map((hint) => hint.textContent)).toEqual(hints.map((hint) => hintText(hint as OverviewHint)));
  });
});
