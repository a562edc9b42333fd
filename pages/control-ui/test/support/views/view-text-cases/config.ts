// The configuration editor: the config tab's form with every kind of field,
// its errors and secrets; the raw text that does not parse; a save refused
// for a mask left at a secret; the appearance tab with its own section; and
// the narrowed tabs under their root labels, which read as they are.
import { CONFIG_EDITOR_SCOPES } from '../../../../src/views/config/config-scopes';
import { FAMILIES, RADIUS_LABELS } from '../../../../src/views/config/appearance-section';
import { ConfigController } from '../../../../src/views/config/controller';
import { keyLabel } from '../../../../src/views/config/form-fields';
import { REDACTED } from '../../../../src/views/config/masking';
import { renderConfig } from '../../../../src/views/config/view';
import { fakeViewApp } from '../fake-view-app';
import { CONFIG_HASH_MISSING } from '../../../../src/views/config/config-draft';
import { jsonParseError, type ViewTextCase } from './cases';

const SCHEMA = {
  type: 'object',
  properties: {
    gateway: {
      type: 'object',
      description: 'How the gateway listens.',
      properties: {
        port: { type: 'integer', minimum: 1, maximum: 65535 },
        mode: { type: 'string', enum: ['local', 'remote'] },
        auth: { type: 'object', properties: { token: { type: 'string' }, password: { type: 'string' } } },
        tls: { type: 'boolean', title: 'Serve over TLS' },
        trustedProxies: { type: 'array', items: { type: 'string' } },
        extra: { $ref: '#/x' },
      },
    },
    logging: { type: 'object', properties: { level: { type: 'string', enum: ['info', 'debug'] }, file: { type: 'string' } } },
    ui: { type: 'object', properties: { seamColor: { type: 'string' } } },
    agents: { type: 'object', properties: { defaults: { type: 'object', properties: { model: { type: 'string' } } } } },
    cron: { type: 'object', properties: { enabled: { type: 'boolean' } } },
    web: { type: 'object', properties: { port: { type: 'integer' } } },
    channels: { type: 'object', additionalProperties: { type: 'object', properties: { botToken: { type: 'string' } } } },
  },
};
const HINTS = { 'gateway.port': { label: 'Gateway port', help: 'The loopback port.' }, 'logging.file': { placeholder: '/tmp/brimvale.log' } };
const DOCUMENT = {
  gateway: { port: 28789, mode: 'local', auth: { token: 'top-secret-token', password: 'hunter2-hunter2' }, tls: false, trustedProxies: ['10.0.0.1'], extra: { a: 1 } },
  logging: { level: 'info' }, ui: { seamColor: '#123456' }, agents: { defaults: { model: 'openai/gpt-5' } }, cron: { enabled: true },
  web: { port: 8080 }, channels: { telegram: { botToken: '123:abc' } }, wizard: { done: true },
};
const SNAPSHOT = { config: DOCUMENT, hash: 'h1', valid: false, path: '/home/me/.brimvale/brimvale.json', issues: [{ path: 'gateway.mode', message: 'expected local' }] };

// Every member name, as the form names a member without a label of its own.
const memberNames = (value: unknown): string[] => (typeof value === 'object' && value !== null && !Array.isArray(value)
  ? Object.entries(value).flatMap(([key, member]) => [key, ...memberNames(member)])
  : []);
const DATA = [SCHEMA, HINTS, DOCUMENT, SNAPSHOT, [...memberNames(SCHEMA), ...memberNames(DOCUMENT)].map(keyLabel)];

const ROOT_LABELS = ['messages', 'appearance', 'automation', 'infrastructure', 'aiAgents'].map((tab) => CONFIG_EDITOR_SCOPES[tab]!.rootLabel);
const APPEARANCE_TEXTS = [...FAMILIES.flatMap(({ label, description }) => [label, description]), ...Object.values(RADIUS_LABELS)];

function configPage(snapshot: unknown = SNAPSHOT) {
  const page = fakeViewApp().answer('config.schema', { schema: SCHEMA, uiHints: HINTS }).answer('config.get', snapshot);
  return { page, controller: new ConfigController(page.app) };
}

export const CONFIG_CASES: ViewTextCase[] = [
  {
    name: 'config: the form with every kind of field, a secret revealed, refused inputs, unsaved changes, a save under way',
    build: async () => {
      const { page, controller } = configPage();
      await controller.load(CONFIG_EDITOR_SCOPES.config);
      controller.toggleReveal(['gateway', 'auth', 'password']);
      controller.setField(['logging', 'level'], 'debug');
      page.defer('config.set');
      void controller.save();
      // Refused inputs after the save went out: while they show, no save does.
      controller.refuseField(['gateway', 'port'], { key: 'config.field.atMost', params: { max: 65535 } }, 'x');
      controller.refuseField(['gateway', 'extra'], { key: 'config.invalidJson', params: { error: 'Unexpected end of JSON input' } }, 'x');
      controller.refuseField(['gateway', 'mode'], { key: 'config.field.notNumber' }, 'x');
      controller.refuseField(['web', 'port'], { key: 'config.field.wholeNumber' }, 'x');
      controller.refuseField(['gateway', 'tls'], { key: 'config.field.atLeast', params: { min: 1 } }, 'x');
      const revealed = configPage();
      await revealed.controller.load(CONFIG_EDITOR_SCOPES.config);
      revealed.controller.toggleRevealAll();
      revealed.controller.setSearch('port');
      return {
        render: () => [renderConfig(controller), renderConfig(revealed.controller)],
        data: [...DATA, 'Unexpected end of JSON input'],
      };
    },
    quoted: [REDACTED],
  },
  {
    name: 'config: raw text that does not parse, raw text that is no object, a mask left at a secret, a file that is no object, no hash',
    build: async () => {
      const typing = configPage();
      await typing.controller.load(CONFIG_EDITOR_SCOPES.config);
      typing.controller.setMode('raw');
      typing.controller.setRawText('{ "gateway": ');
      const list = configPage();
      await list.controller.load(CONFIG_EDITOR_SCOPES.config);
      list.controller.setMode('raw');
      list.controller.setRawText('[1, 2]');
      await list.controller.save();
      const masked = configPage();
      await masked.controller.load(CONFIG_EDITOR_SCOPES.config);
      masked.controller.setField(['gateway', 'auth', 'password'], REDACTED);
      await masked.controller.apply();
      const broken = configPage({ raw: '{ token: "x"', hash: 'h2', valid: false, issues: [{ path: '', message: 'JSON5 parse error' }] });
      await broken.controller.load(CONFIG_EDITOR_SCOPES.config);
      const unhashed = configPage({ config: DOCUMENT });
      await unhashed.controller.load(CONFIG_EDITOR_SCOPES.automation);
      unhashed.controller.setField(['cron', 'enabled'], false);
      await unhashed.controller.save();
      return {
        render: () => [typing, list, masked, broken, unhashed].map(({ controller }) => renderConfig(controller)),
        data: [...DATA, jsonParseError('{ "gateway": '), 'gateway.auth.password', 'JSON5 parse error'],
      };
    },
    quoted: [REDACTED, CONFIG_HASH_MISSING, ...ROOT_LABELS],
  },
  {
    name: 'config: the appearance tab with its own section, the other narrowed tabs',
    build: async () => {
      const { controller } = configPage();
      await controller.load(CONFIG_EDITOR_SCOPES.appearance);
      const appearance = (connected: boolean) => ({
        state: { theme: 'knot' as const, borderRadius: 75 as const, gatewayUrl: 'ws://me:secret@127.0.0.1:28789', connected, serverVersion: connected ? '3.1.4' : null },
        actions: { onTheme: () => {}, onBorderRadius: () => {} },
      });
      const tabs = ['messages', 'automation', 'infrastructure', 'aiAgents'];
      return {
        render: () => [
          renderConfig(controller, { scope: CONFIG_EDITOR_SCOPES.appearance, appearance: appearance(true) }),
          renderConfig(controller, { scope: CONFIG_EDITOR_SCOPES.appearance, appearance: appearance(false) }),
          ...tabs.map((tab) => renderConfig(controller, { scope: CONFIG_EDITOR_SCOPES[tab] })),
        ],
        data: [...DATA, 'ws://127.0.0.1:28789/', '3.1.4'],
      };
    },
    quoted: [REDACTED, ...ROOT_LABELS, ...APPEARANCE_TEXTS],
  },
];
