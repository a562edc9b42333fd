import { describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { connectRequestOf } from '../../test/support/gateway/test-helpers';
import { BrimvaleApp } from './brimvale-app';
import { openAppAt, stubCryptoWithoutSubtle, useAppTestPage } from '../../test/support/app/test-helpers';

const GATEWAY = 'ws://127.0.0.1:28789';
const TOKEN_KEY = `brimvale.control.token.v1:${GATEWAY}`;

const button = (app: BrimvaleApp, action: string) =>
  app.querySelector<HTMLButtonElement>(`.gateway-url-confirmation [data-action="${action}"]`);

describe('brimvale-app', () => {
  useAppTestPage();

  it('is defined once and renders into its light DOM', async () => {
    const app = await openAppAt('/');
    expect(customElements.get('brimvale-app')).toBe(BrimvaleApp);
    expect(app.shadowRoot).toBeNull();
    expect(app.querySelector('main')).not.toBeNull();
  });

  it('takes the desktop window\'s token from the fragment into session storage and out of the address', async () => {
    localStorage.setItem('brimvale.control.settings.v1', JSON.stringify({ gatewayUrl: GATEWAY, sessionKey: 'old' }));
    const app = await openAppAt('/#token=desktop-session-token');
    expect(sessionStorage.getItem(TOKEN_KEY)).toBe('desktop-session-token');
    expect(JSON.stringify({ ...localStorage })).not.toContain('desktop-session-token');
    expect(window.location.href).toBe('http://127.0.0.1:28789/chat?session=main');
    expect([app.sessionKey, app.settings.sessionKey, app.settings.lastActiveSessionKey]).toEqual(['main', 'main', 'main']);
    expect(JSON.parse(localStorage.getItem('brimvale.control.settings.v1')!)).toEqual({ gatewayUrl: GATEWAY });
  });

  it('connects to the stored gateway with its token once attached, and shows the gate until the hello', async () => {
    // No device block: this is about the wiring.
    stubCryptoWithoutSubtle();
    const app = await openAppAt('/#token=desktop-session-token');
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
    const socket = FakeWebSocket.latest();
    expect(socket.url).toBe(GATEWAY);
    expect(app.querySelector('main.login-gate')).not.toBeNull();
    socket.open();
    socket.event('connect.challenge', { nonce: 'n' });
    const connect = await connectRequestOf(socket);
    expect(connect.params).toMatchObject({ auth: { token: 'desktop-session-token' }, client: { instanceId: app.clientInstanceId } });
    socket.respond(connect, { payload: { snapshot: { sessionDefaults: { mainSessionKey: 'agent:main:main' } } } });
    await vi.waitFor(() => expect(app.gateway.connected).toBe(true));
    await app.updateComplete;
    expect(app.querySelector('.shell')).not.toBeNull();
    expect([app.sessionKey, app.settings.sessionKey, app.settings.lastActiveSessionKey]).toEqual(['agent:main:main', 'agent:main:main', 'agent:main:main']);
  });

  it('warns once about a token in the query', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await openAppAt('/chat?token=query-token&session=main');
    expect(warn).toHaveBeenCalledOnce();
    expect(warn.mock.calls[0][0]).toContain('Auth token passed as query parameter');
    expect(sessionStorage.getItem(TOKEN_KEY)).toBe('query-token');
    expect(window.location.href).toBe('http://127.0.0.1:28789/chat?session=main');
  });

  it.each([
    {
      action: 'cancel',
      gatewayUrl: GATEWAY,
      tokens: { [TOKEN_KEY]: 'stored-token' },
      connects: 0,
    },
    {
      action: 'confirm',
      gatewayUrl: 'wss://other.example',
      tokens: { [TOKEN_KEY]: 'stored-token', 'brimvale.control.token.v1:wss://other.example': 'other-token' },
      connects: 1,
    },
  ])('asks before using a new gateway URL from the address; $action', async ({ action, gatewayUrl, tokens, connects }) => {
    sessionStorage.setItem(TOKEN_KEY, 'stored-token');
    const connect = vi.spyOn(BrimvaleApp.prototype, 'connect');
    const app = await openAppAt('/?gatewayUrl=wss://other.example#token=other-token');
    expect(window.location.href).toBe('http://127.0.0.1:28789/chat?session=main');
    expect(app.settings).toMatchObject({ gatewayUrl: GATEWAY, token: 'stored-token' });
    expect(app.querySelector('.gateway-url-confirmation code')?.textContent).toBe('wss://other.example');
    expect(JSON.stringify({ ...sessionStorage })).not.toContain('other-token');

    button(app, action)!.click();
    await app.updateComplete;
    expect(app.querySelector('.gateway-url-confirmation')).toBeNull();
    expect(app.settings.gatewayUrl).toBe(gatewayUrl);
    expect({ ...sessionStorage }).toEqual(tokens);
    // Attaching connected once already.
    expect(connect).toHaveBeenCalledTimes(1 + connects);
  });

  it('renders nothing while detached: a late answer shows once it is attached again', async () => {
    let answer = (_: Response) => {};
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => { answer = resolve; })));
    const app = await openAppAt('/');
    app.remove();
    const root = document.documentElement;
    root.lang = 'xx';

    answer(new Response(JSON.stringify({ assistantName: 'Late' }), { status: 200 }));
    await vi.waitFor(() => expect(app.assistant.name).toBe('Late'));
    // Every microtask has run by the next task: an update would have by now.
    await new Promise((resolve) => setTimeout(resolve));
    expect([app.isUpdatePending, root.lang]).toEqual([true, 'xx']);

    document.body.append(app);
    await app.updateComplete;
    expect([app.isUpdatePending, root.lang]).toEqual([false, 'en']);
  });

  it('applies the stored theme and roundness when attached, and stores a switch', async () => {
    localStorage.setItem(`brimvale.control.settings.v1:${GATEWAY}`, JSON.stringify({ gatewayUrl: GATEWAY, theme: 'knot', themeMode: 'system', borderRadius: 100, sessionsByGateway: {} }));
    const app = await openAppAt('/');
    const root = document.documentElement;
    expect([root.dataset.theme, root.style.getPropertyValue('--radius-md')]).toEqual(['brimknot', '20px']);

    app.setThemeMode('light');
    app.setBorderRadius(0);
    expect([root.dataset.theme, root.dataset.themeMode, root.style.getPropertyValue('--radius-md')]).toEqual(['brimknot-light', 'light', '0px']);
    expect(JSON.parse(localStorage.getItem(`brimvale.control.settings.v1:${GATEWAY}`)!)).toMatchObject({ theme: 'knot', themeMode: 'light', borderRadius: 0 });
  });
});
