// Every view speaks the chosen language: each row builds a view's state once
// (in English, through the controller's own loads and actions, so a notice
// it keeps must follow a later switch), then renders it in English and in
// simplified Chinese. Every text node and read attribute must be a text of
// that locale's table, a quoted text that stays the same in every language,
// or data of the fixture. A new view is a new row: its build, the quoted
// texts it may show, and the nested views left to their own rows.
import { render } from 'lit';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import { missingScopeText } from '../gateway/errors';
import { i18n } from '../i18n/i18n';
import type { LocaleId } from '../i18n/locales';
import { dataTexts, isAllowedText, shownTexts, tableTexts } from '../test-support/shown-texts';
import { ChannelsController, LOGGED_OUT } from './channels/controller';
import { renderChannels } from './channels/view';
import { DebugController } from './debug/controller';
import { renderDebug } from './debug/view';
import { maskHostedKey } from '../panels/ai/api-key-mask';
import { fakeViewApp, missingScopeError } from './fake-view-app';
import { InstancesController } from './instances/controller';
import { instancesActions, NO_INSTANCES, NO_PRESENCE_DATA, renderInstances } from './instances/view';
import { SkillsController } from './skills/controller';
import { renderSkills } from './skills/view';

interface BuiltView {
  render(): unknown;
  /** What the fixture gave the view, shown as it came. */
  data: unknown[];
}

interface ViewTextCase {
  name: string;
  build(): Promise<BuiltView>;
  /** Texts the view shows the same in every language (quoted texts, the gateway's fixed answers). */
  quoted?: readonly string[];
  /** Nested views that have rows of their own. */
  skip?: string;
}

const LOCALES: readonly LocaleId[] = ['en', 'zh-CN'];
const TS = Date.UTC(2026, 0, 2, 3, 4, 5);
const time = (ms: number) => new Date(ms).toLocaleTimeString();

// ---- instances

const BEACONS = [
  {
    instanceId: 'ui-1', host: 'desk', ip: '127.0.0.1', mode: 'webchat', roles: ['operator'],
    scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.approvals'], platform: 'Linux x86_64', version: 'control-ui', reason: 'connect',
  },
  {
    instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'], platform: 'linux',
    deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 7300, reason: 'periodic',
  },
];

const GATEWAY_CLOSED = 'gateway closed (1006): ';

function instancesView(entries: unknown, prepare: (controller: InstancesController, page: ReturnType<typeof fakeViewApp>) => Promise<unknown> | void = () => {}) {
  return async (): Promise<BuiltView> => {
    const page = fakeViewApp();
    const controller = new InstancesController(page.app);
    if (entries !== undefined) controller.setPresence(entries as unknown[]);
    await prepare(controller, page);
    return { render: () => renderInstances(controller, instancesActions(controller)), data: [entries, GATEWAY_CLOSED] };
  };
}

// ---- skills

const SKILLS_REPORT = {
  skills: [
    { name: 'notes', skillKey: 'notes', source: 'brimvale-workspace', eligible: true, description: 'Keeps notes', emoji: '📝', primaryEnv: 'NOTES_KEY', apiKey: 'sk-abcdefghijklmnop1234' },
    {
      name: 'weather', skillKey: 'weather', source: 'brimvale-bundled', bundled: true, eligible: false, missing: { bins: ['curl', 'jq'] },
      filePath: '/skills/weather/SKILL.md', homepage: 'https://example.test/weather', requirements: { bins: ['curl', 'jq'] },
      install: [{ id: 'brew-curl', label: 'Install curl (brew)' }, { id: 'apt-jq' }],
    },
    { name: 'github', skillKey: 'github', source: 'brimvale-managed', disabled: true },
    { name: 'extra-one', source: 'brimvale-extra', eligible: true },
    { name: 'odd', source: 'plugin:x', eligible: true },
  ],
};
const INSTALL_REFUSED = 'brew not found';
const SKILLS_DATA = [SKILLS_REPORT, maskHostedKey(SKILLS_REPORT.skills[0]!.apiKey)];

function skillsPage() {
  const page = fakeViewApp().answer('skills.status', SKILLS_REPORT).answer('skills.update', { ok: true });
  return { page, controller: new SkillsController(page.app) };
}

// ---- debug

const STATUS = { version: '1.2.3', securityAudit: { summary: { critical: 1, warn: 2, info: 0 } } };
const EVENT = { ts: TS, event: 'presence', payload: { presence: [{ host: 'desk' }] } };
const METHODS = ['health', 'status', 'sessions.list'];
const jsonParseError = (text: string) => {
  try {
    JSON.parse(text);
    return '';
  } catch (error) {
    return (error as Error).message;
  }
};

function debugPage() {
  const page = fakeViewApp()
    .answer('status', STATUS).answer('health', { ok: true }).answer('models.list', { models: [{ id: 'provider/model-large' }] })
    .answer('last-heartbeat', { ts: TS, status: 'ok-token' }).answer('sessions.list', { sessions: [] });
  return { page, controller: new DebugController(page.app) };
}

// ---- channels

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
  return { page, controller, data: [CHANNELS_STATUS, HEALTH, LOGIN_ANSWER, time(TS)] };
}

// ---- the rows

const CASES: ViewTextCase[] = [
  {
    name: 'instances: a list over two pages with a gateway error',
    build: instancesView(BEACONS, (controller) => {
      controller.setTable({ sort: { key: 'host', direction: 'asc' }, page: 0, pageSize: 1 });
      controller.error = GATEWAY_CLOSED;
    }),
  },
  { name: 'instances: an empty list while loading', build: instancesView([], (controller) => { controller.loading = true; }), quoted: [NO_INSTANCES] },
  { name: 'instances: a non-list', build: instancesView({ presence: 'x' }), quoted: [NO_PRESENCE_DATA] },
  {
    name: 'instances: a connection without operator.read',
    build: instancesView(undefined, async (controller, page) => {
      page.fail('system-presence', missingScopeError());
      await controller.load();
    }),
    quoted: [missingScopeText('instance presence')],
  },
  {
    name: 'skills: every group, outcomes of actions, details, an API key',
    build: async () => {
      const { page, controller } = skillsPage();
      await controller.load();
      await controller.setEnabled('github', true);
      page.answer('skills.install', { ok: false, message: INSTALL_REFUSED });
      await controller.install('weather', 'weather', 'brew-curl');
      page.answer('skills.install', { ok: true });
      await controller.install('extra-one', 'extra-one', 'x');
      page.answer('skills.install', { ok: false });
      await controller.install('odd', 'odd', 'y');
      controller.setApiKeyDraft('notes', 'typed');
      controller.toggleDetails('weather');
      controller.toggleDetails('notes');
      return { render: () => renderSkills(controller), data: [...SKILLS_DATA, INSTALL_REFUSED] };
    },
  },
  {
    name: 'skills: an install under way',
    build: async () => {
      const { page, controller } = skillsPage();
      await controller.load();
      page.defer('skills.install');
      void controller.install('weather', 'weather', 'brew-curl');
      return { render: () => renderSkills(controller), data: SKILLS_DATA };
    },
  },
  {
    name: 'skills: nothing matches the filter',
    build: async () => {
      const { controller } = skillsPage();
      await controller.load();
      controller.setFilter({ text: 'nothing like this', state: 'disabled' });
      return { render: () => renderSkills(controller), data: SKILLS_DATA };
    },
  },
  {
    name: 'debug: snapshots with the audit, parameters that do not parse, the event log',
    build: async () => {
      const { controller } = debugPage();
      await controller.load();
      controller.setCall({ method: 'sessions.list', params: '{limit: 5' });
      await controller.call();
      const context = { methods: METHODS, eventLog: [EVENT], helloHealth: null };
      return { render: () => renderDebug(controller, context), data: [METHODS, EVENT, jsonParseError('{limit: 5'), time(TS)] };
    },
  },
  {
    name: 'debug: a call result, no events',
    build: async () => {
      const { controller } = debugPage();
      controller.setCall({ method: 'sessions.list', params: '{}' });
      await controller.call();
      const context = { methods: METHODS, eventLog: [], helloHealth: { ok: true } };
      return { render: () => renderDebug(controller, context), data: [METHODS] };
    },
  },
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
    skip: '[data-view=config]',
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
    skip: '[data-view=config]',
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
    skip: '[data-view=config]',
  },
];

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

afterAll(async () => {
  await i18n.setLocale('en');
  localStorage.clear();
});

describe('the views speak the chosen language', () => {
  it.each(CASES)('$name', async ({ build, quoted = [], skip = null }) => {
    await i18n.setLocale('en');
    const view = await build();
    const strays: string[] = [];
    for (const locale of LOCALES) {
      await i18n.setLocale(locale);
      const container = document.createElement('div');
      document.body.append(container);
      render(view.render(), container);
      const shown = shownTexts(container, skip);
      expect(shown.length).toBeGreaterThan(0);
      const allowed = { templates: [...tableTexts(), ...quoted], data: dataTexts(view.data) };
      for (const { text, where } of shown) if (!isAllowedText(text, allowed)) strays.push(`${locale} ${where}: ${JSON.stringify(text)}`);
    }
    expect(strays).toEqual([]);
  });
});
