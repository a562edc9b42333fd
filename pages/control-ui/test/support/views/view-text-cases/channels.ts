// The channels view: status cards, the QR log-in, the Nostr profile editor and a missing scope.
import { vi } from 'vitest';
import { missingScopeText } from '../../../../src/gateway/errors';
import { ChannelsController, LOGGED_OUT } from '../../../../src/views/channels/controller';
import { renderChannels } from '../../../../src/views/channels/view';
import { fakeViewApp, missingScopeError } from '../fake-view-app';
import { TS, timeOfDay, type ViewTextCase } from './cases';

const CHANNELS_STATUS = {
  ts: TS,
  channelOrder: ['whatsapp', 'nostr', 'telegram'],
  channelLabels: { whatsapp: 'WhatsApp', telegram: 'Telegram' },
  channels: {
    whatsapp: { configured: true, running: true, connected: false, linked: false, lastError: 'session expired' },
    nostr: { configured: true, running: true, connected: true, probe: { ok: false } },
    telegram: { configured: false, probe: { ok: true } },
  },
  channelAccounts: { nostr: [{ accountId: 'default', name: 'relay bot', lastError: 'relay refused', profile: { name: 'brim', about: 'hello' } }] },
};
const QR = 'data:image/png;base64,AAAA';
const LOGIN_ANSWER = 'Scan the QR in WhatsApp';
const HEALTH = { ok: false, channels: { whatsapp: 'down' } };

function channelsPage() {
  const page = fakeViewApp({ hello: { snapshot: { health: HEALTH } } })
    .answer('channels.status', CHANNELS_STATUS).answer('config.schema', { schema: {} }).answer('config.get', { config: {}, hash: 'h' })
    .answer('web.login.start', { qrDataUrl: QR, message: LOGIN_ANSWER }).answer('channels.logout', { cleared: true });
  const controller = new ChannelsController(page.app);
  return { page, controller, data: [CHANNELS_STATUS, HEALTH, LOGIN_ANSWER, timeOfDay(TS)] };
}

export const CHANNELS_CASES: ViewTextCase[] = [
  {
    name: 'channels: status cards, the QR log-in, a saved Nostr profile',
    build: async () => {
      const { controller, data } = channelsPage();
      vi.stubGlobal('fetch', vi.fn(async (_url: string, init: RequestInit) => new Response(JSON.stringify({ ok: true, profile: JSON.parse(init.body as string) }))));
      await controller.load({ probe: true });
      await controller.startWhatsAppLogin(false);
      controller.editNostrProfile('default');
      await controller.saveNostrProfile();
      return { render: () => renderChannels(controller), data };
    },
  },
  {
    name: 'channels: probing after a log-out, a refused profile import',
    build: async () => {
      const { page, controller, data } = channelsPage();
      vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ ok: false, error: 'relays unreachable' }), { status: 502 })));
      await controller.load({ probe: true });
      await controller.logoutWhatsApp();
      controller.editNostrProfile('default');
      await controller.importNostrProfile();
      page.defer('channels.status');
      void controller.load({ probe: true });
      return { render: () => renderChannels(controller), data: [...data, 'relays unreachable'] };
    },
    quoted: [LOGGED_OUT],
  },
  {
    name: 'channels: a connection without operator.read',
    build: async () => {
      const { page, controller, data } = channelsPage();
      page.fail('channels.status', missingScopeError());
      await controller.load({ probe: true });
      return { render: () => renderChannels(controller), data };
    },
    quoted: [missingScopeText('channel status')],
  },
];
