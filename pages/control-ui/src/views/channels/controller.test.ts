import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordingClient, type MethodAnswer } from '../../../test/support/views/recording-client';
import { GatewayRequestError } from '../../gateway/errors';
import { CHANNEL_CONFIG_SCOPE, ChannelsController, LOGGED_OUT } from './controller';
import { gatewayHttpRoot } from './nostr-profile-http';
import { FakeDesktopBridge } from '../../../test/support/desktop/fake-bridge';
import { UNCONFIRMED_GATEWAY_TEXT } from '../../desktop/gateway-gate';

const STATUS = {
  ts: 1,
  channelOrder: ['whatsapp', 'nostr'],
  channelLabels: { whatsapp: 'WhatsApp' },
  channels: { whatsapp: { configured: true, running: true, connected: false, linked: false }, nostr: { configured: true, connected: true }, extra: {} },
  channelAccounts: { nostr: [{ accountId: 'default', profile: { name: 'brim', bogus: 1 } }, { nope: true }] },
};
const QR = 'data:image/png;base64,AAAA';

function setUp(answers: Record<string, MethodAnswer> = {}) {
  const { client, calls } = recordingClient({
    'channels.status': () => STATUS,
    'config.schema': () => ({ schema: {} }),
    'config.get': () => ({ config: {}, hash: 'h' }),
    'web.login.start': () => ({ qrDataUrl: QR, message: 'Scan it' }),
    'web.login.wait': () => ({ connected: true, message: 'Linked.' }),
    'channels.logout': () => ({ cleared: true }),
    ...answers,
  });
  const host = {
    gatewayClient: () => client,
    requestUpdate: () => {},
    applySessionKey: 'main',
    settings: { gatewayUrl: 'ws://127.0.0.1:28789', token: 'tok' },
    basePath: '',
    hello: { snapshot: { health: { ok: true } } },
  };
  return { controller: new ChannelsController(host), calls };
}

afterEach(() => vi.unstubAllGlobals());

describe('ChannelsController', () => {
  it('asks for the status with the probe and the 8 s time-out, and the channel sections', async () => {
    const { controller, calls } = setUp();
    await controller.load({ probe: true });
    expect(calls.find((call) => call.method === 'channels.status')!.params).toEqual({ probe: true, timeoutMs: 8000 });
    expect(controller.config.scope).toBe(CHANNEL_CONFIG_SCOPE);
    expect(controller.status!.channels.map((channel) => [channel.id, channel.label])).toEqual([['whatsapp', 'WhatsApp'], ['nostr', 'nostr'], ['extra', 'extra']]);
    expect(controller.status!.channels[1]!.accounts).toEqual([{ accountId: 'default', name: null, enabled: null, connected: null, lastError: null, profile: { name: 'brim' } }]);
    expect(controller.health).toEqual({ ok: true });
  });

  it('names the channel status when the connection lacks operator.read', async () => {
    const { controller } = setUp({
      'channels.status': () => { throw new GatewayRequestError({ code: 'INVALID_REQUEST', message: 'missing scope: operator.read', details: { code: 'AUTH_UNAUTHORIZED' } }); },
    });
    controller.status = { ts: 1, channels: [] };
    await controller.load({ probe: true });
    expect(controller.status).toBeNull();
    expect(controller.error).toBe('This connection is missing operator.read, so channel status cannot be loaded yet.');
  });

  it('runs the WhatsApp log-in: QR, scan, log-out', async () => {
    const { controller, calls } = setUp();
    await controller.startWhatsAppLogin(true);
    expect(calls.find((call) => call.method === 'web.login.start')!.params).toEqual({ force: true, timeoutMs: 30000 });
    expect(controller.whatsapp).toMatchObject({ qrDataUrl: QR, message: 'Scan it', busy: null });
    await controller.waitWhatsAppLogin();
    expect(calls.find((call) => call.method === 'web.login.wait')!.params).toEqual({ timeoutMs: 120000 });
    expect(controller.whatsapp).toMatchObject({ qrDataUrl: null, message: 'Linked.' });
    await controller.logoutWhatsApp();
    expect(calls.find((call) => call.method === 'channels.logout')!.params).toEqual({ channel: 'whatsapp' });
    expect(controller.whatsapp.message).toBe(LOGGED_OUT);
  });

  it('shows only images as the QR and a failed step as its error', async () => {
    const { controller } = setUp({ 'web.login.start': () => ({ qrDataUrl: 'javascript:alert(1)' }), 'channels.logout': () => { throw new Error('not linked'); } });
    await controller.startWhatsAppLogin(false);
    expect(controller.whatsapp.qrDataUrl).toBeNull();
    await controller.logoutWhatsApp();
    expect(controller.whatsapp.error).toBe('not linked');
  });

  it('saves and imports the Nostr profile over the gateway HTTP side with the token', async () => {
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => new Response(JSON.stringify(
      url.endsWith('/import') ? { ok: true, imported: { about: 'relay' } } : { ok: true, profile: JSON.parse(init.body as string) },
    )));
    vi.stubGlobal('fetch', fetchMock);
    const { controller } = setUp();
    await controller.load({ probe: false });
    controller.editNostrProfile('default');
    expect(controller.nostr!.profile).toEqual({ name: 'brim' });
    controller.setNostrField('about', 'hello');
    await controller.saveNostrProfile();
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('http://127.0.0.1:28789/api/channels/nostr/default/profile');
    expect(init).toMatchObject({ method: 'PUT', headers: { Authorization: 'Bearer tok' } });
    expect(JSON.parse(init.body as string)).toEqual({ name: 'brim', about: 'hello' });
    await controller.importNostrProfile();
    expect(controller.nostr!.profile).toEqual({ name: 'brim', about: 'relay' });
  });

  // In the client's window the bearer token goes only to a gateway the
  // client confirms as its own: once it ended, whoever holds its port gets nothing.
  it.each([
    ['confirmed', { running: true, pid: 7, port: 28789 }, 1],
    ['ended', { running: false, pid: null, port: 28789 }, 0],
    ['on another port', { running: true, pid: 7, port: 28790 }, 0],
    ['no longer trusted', 'Command get_service_status not allowed by ACL', 0],
  ])('in the desktop client, sends the Nostr profile with the token only to its own gateway (%s)', async (_, status, fetches) => {
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => new Response(JSON.stringify({ ok: true, profile: JSON.parse(init.body as string) })));
    vi.stubGlobal('fetch', fetchMock);
    const uninstall = new FakeDesktopBridge().handle('get_service_status', () => {
      if (typeof status === 'string') throw status;
      return status;
    }).install();
    try {
      const { controller } = setUp();
      controller.nostr = { accountId: 'default', profile: { name: 'n' }, loadedProfile: {}, busy: null, message: null, error: null };
      await controller.saveNostrProfile();
      expect(fetchMock).toHaveBeenCalledTimes(fetches);
      if (fetches === 0) expect(controller.nostr.error).toBe(UNCONFIRMED_GATEWAY_TEXT);
    } finally {
      uninstall();
    }
  });

  it('saves the Nostr profile with what another client changed meanwhile in the fields the user left alone', async () => {
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => new Response(JSON.stringify({ ok: true, profile: JSON.parse(init.body as string) })));
    vi.stubGlobal('fetch', fetchMock);
    let profile: Record<string, string> = { name: 'brim', about: 'old' };
    const { controller } = setUp({ 'channels.status': () => ({ ...STATUS, channelAccounts: { nostr: [{ accountId: 'default', profile }] } }) });
    await controller.load({ probe: false });
    controller.editNostrProfile('default');
    controller.setNostrField('name', 'typed');
    profile = { name: 'elsewhere', about: 'changed elsewhere', picture: 'https://x/p.png' };
    await controller.load({ probe: false });
    expect(controller.nostrDirty()).toBe(true);
    await controller.saveNostrProfile();
    expect(JSON.parse(fetchMock.mock.calls[0]![1].body as string)).toEqual({ name: 'typed', about: 'changed elsewhere', picture: 'https://x/p.png' });
  });

  it('shows a refused profile save as the gateway said', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ ok: false, error: 'picture must be an https URL' }), { status: 400 })));
    const { controller } = setUp();
    controller.nostr = { accountId: 'default', profile: {}, loadedProfile: {}, busy: null, message: null, error: null };
    await controller.saveNostrProfile();
    expect(controller.nostr.error).toBe('picture must be an https URL');
  });

  it.each([
    ['ws://127.0.0.1:28789', '', 'http://127.0.0.1:28789'],
    ['wss://gw.example/base/', '/ui', 'https://gw.example/base'],
    ['', '/ui', '/ui'],
    ['not a url', '', ''],
  ])('the HTTP root of %j (base path %j) is %j', (gatewayUrl, basePath, root) => {
    expect(gatewayHttpRoot({ gatewayUrl, basePath, token: '' })).toBe(root);
  });
});
