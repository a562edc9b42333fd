// The desktop window's address token on an origin whose last used gateway is
// another one: it is for the page's own gateway and never goes elsewhere.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openAppAt, useAppTestPage } from '../../test/support/app/test-helpers';
import { FakeDesktopBridge } from '../../test/support/desktop/fake-bridge';

const OWN = 'ws://127.0.0.1:28789';
const REMOTE = 'wss://remote.example';
const tokenKey = (gatewayUrl: string) => `brimvale.control.token.v1:${gatewayUrl}`;

describe('a token from the desktop window\'s address', () => {
  useAppTestPage();
  let uninstall = () => {};
  beforeEach(() => {
    uninstall = new FakeDesktopBridge().install();
    localStorage.setItem('brimvale.control.settings.v1', JSON.stringify({ gatewayUrl: REMOTE }));
    sessionStorage.setItem(tokenKey(REMOTE), 'remote-token');
  });
  afterEach(() => uninstall());

  it.each([
    { action: 'confirm', gatewayUrl: OWN, tokens: { [tokenKey(REMOTE)]: 'remote-token', [tokenKey(OWN)]: 'own-token' } },
    { action: 'cancel', gatewayUrl: REMOTE, tokens: { [tokenKey(REMOTE)]: 'remote-token' } },
  ])('is held for the page\'s own gateway until the user confirms it; $action', async ({ action, gatewayUrl, tokens }) => {
    const app = await openAppAt('/#token=own-token');
    expect(app.settings).toMatchObject({ gatewayUrl: REMOTE, token: 'remote-token' });
    expect(app.querySelector('.gateway-url-confirmation code')?.textContent).toBe(OWN);
    expect(JSON.stringify({ ...sessionStorage, ...localStorage })).not.toContain('own-token');
    expect(window.location.hash).toBe('');

    app.querySelector<HTMLButtonElement>(`.gateway-url-confirmation [data-action="${action}"]`)!.click();
    await app.updateComplete;
    expect(app.settings.gatewayUrl).toBe(gatewayUrl);
    expect({ ...sessionStorage }).toEqual(tokens);
  });
});
