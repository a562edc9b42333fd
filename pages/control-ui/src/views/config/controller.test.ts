import { describe, expect, it, vi } from 'vitest';
import { recordingClient, type MethodAnswer } from '../../../test/support/views/recording-client';
import { GatewayRequestError } from '../../gateway/errors';
import { shownText } from '../../i18n/i18n';
import { CONFIG_EDITOR_SCOPES } from './config-scopes';
import { ConfigController } from './controller';
import { CONFIG_HASH_MISSING, maskLeftText } from './config-draft';
import { valueAt } from './json-path';
import { REDACTED } from './masking';

const SCHEMA = {
  schema: { type: 'object', properties: { gateway: { type: 'object', properties: { port: { type: 'integer' }, auth: { type: 'object', properties: { token: { type: 'string' } } } } } } },
  uiHints: { 'gateway.port': { label: 'Port' } },
  version: '1',
};
const DOCUMENT = { gateway: { port: 28789, auth: { token: 'real-secret' } }, ui: { seamColor: '#fff' } };
const snapshot = (hash: string | null, config: unknown = DOCUMENT) => ({ raw: JSON.stringify(config), config, hash, valid: true, issues: [], path: '/state/brimvale.json' });

function setUp(answers: Record<string, MethodAnswer> = {}) {
  let hash = 'h1';
  const { client, calls } = recordingClient({
    'config.schema': () => SCHEMA,
    'config.get': () => snapshot(hash),
    'config.set': () => { hash = 'h2'; return { ok: true }; },
    'config.apply': () => { hash = 'h3'; return { ok: true }; },
    ...answers,
  });
  const host = { gatewayClient: () => client, requestUpdate: vi.fn(), applySessionKey: 'agent:main:work' };
  return { controller: new ConfigController(host), calls, methods: () => calls.map((call) => call.method) };
}

describe('ConfigController', () => {
  it('loads the schema, then the configuration, for the scope asked', async () => {
    const { controller, methods } = setUp();
    expect(await controller.load(CONFIG_EDITOR_SCOPES.infrastructure)).toBe(true);
    expect(methods()).toEqual(['config.schema', 'config.get']);
    expect(controller.scope.rootLabel).toBe('Infrastructure');
    expect(controller.working).toEqual(DOCUMENT);
    expect(controller.snapshot).toMatchObject({ hash: 'h1', path: '/state/brimvale.json', valid: true });
    expect(controller.schemaInfo.uiHints['gateway.port']).toEqual({ label: 'Port' });
  });

  it('saves the real working copy with the base hash and reloads', async () => {
    const { controller, calls } = setUp();
    await controller.load();
    controller.setField(['gateway', 'port'], 1234);
    expect(controller.dirty).toBe(true);
    expect(await controller.save()).toBe(true);
    const sent = calls.find((call) => call.method === 'config.set')!.params;
    expect(sent.baseHash).toBe('h1');
    expect(JSON.parse(sent.raw as string)).toEqual({ ...DOCUMENT, gateway: { port: 1234, auth: { token: 'real-secret' } } });
    expect(calls.at(-1)!.method).toBe('config.get');
    expect(controller.dirty).toBe(false);
    expect(controller.snapshot?.hash).toBe('h2');
  });

  it('applies for the last active session', async () => {
    const { controller, calls } = setUp();
    await controller.load();
    await controller.apply();
    expect(calls.find((call) => call.method === 'config.apply')!.params).toMatchObject({ baseHash: 'h1', sessionKey: 'agent:main:work' });
  });

  it.each([null, ''])('without a hash (%j) sends nothing and says so', async (hash) => {
    const { controller, methods } = setUp({ 'config.get': () => snapshot(hash) });
    await controller.load();
    controller.setField(['gateway', 'port'], 1);
    expect(await controller.save()).toBe(false);
    expect(await controller.apply()).toBe(false);
    expect(controller.error).toBe(CONFIG_HASH_MISSING);
    expect(methods()).toEqual(['config.schema', 'config.get']);
  });

  it('keeps the working copy and shows the gateway error when a save is refused', async () => {
    const refusal = new GatewayRequestError({ code: 'INVALID_REQUEST', message: 'config changed since last load; re-run config.get and retry' });
    const { controller, methods } = setUp({ 'config.set': () => { throw refusal; } });
    await controller.load();
    controller.setField(['gateway', 'port'], 4321);
    expect(await controller.save()).toBe(false);
    expect(controller.error).toBe(refusal.message);
    expect(controller.dirty).toBe(true);
    expect(controller.working).toMatchObject({ gateway: { port: 4321 } });
    expect(methods()).toEqual(['config.schema', 'config.get', 'config.set']);
  });

  it('keeps edits through a refresh and drops them on discard', async () => {
    const { controller } = setUp();
    await controller.load();
    controller.setField(['gateway', 'port'], 1);
    await controller.load(CONFIG_EDITOR_SCOPES.aiAgents);
    expect(controller.working).toMatchObject({ gateway: { port: 1 } });
    await controller.discard();
    expect(controller.working).toEqual(DOCUMENT);
  });

  it('shows secrets masked in the raw text and restores them from an edited text', async () => {
    const { controller, calls } = setUp();
    await controller.load();
    controller.setMode('raw');
    expect(controller.rawText).toContain(REDACTED);
    expect(controller.rawText).not.toContain('real-secret');
    controller.setRawText(controller.rawText.replace('28789', '9999'));
    await controller.save();
    const raw = calls.find((call) => call.method === 'config.set')!.params.raw as string;
    expect(JSON.parse(raw).gateway).toEqual({ port: 9999, auth: { token: 'real-secret' } });
  });

  it.each([
    ['{ "gateway": ', /^Invalid JSON: /],
    ['[1, 2]', /must be a JSON object/],
  ])('checks raw text %j before anything is sent', async (text, message) => {
    const { controller, methods } = setUp();
    await controller.load();
    controller.setMode('raw');
    controller.setRawText(text);
    expect(await controller.save()).toBe(false);
    expect(controller.error && shownText(controller.error)).toMatch(message);
    expect(methods()).not.toContain('config.set');
    controller.setMode('form');
    expect(controller.mode).toBe('raw');
  });

  it('reveals one path, or every secret', async () => {
    const { controller } = setUp();
    await controller.load();
    const before = controller.revisionOf('gateway');
    controller.toggleReveal(['gateway', 'auth', 'token']);
    expect(controller.maskRule.revealed.has('gateway.auth.token')).toBe(true);
    expect(controller.revisionOf('gateway')).toBe(before + 1);
    controller.setMode('raw');
    controller.toggleRevealAll();
    expect(controller.rawText).toContain('real-secret');
  });

  it('shows a load failure as its text', async () => {
    const { controller } = setUp({ 'config.schema': () => { throw new Error('boom'); } });
    expect(await controller.load()).toBe(false);
    expect(controller.error).toBe('boom');
  });

  it('shows the text of a file that is no JSON object only once secrets are revealed', async () => {
    const { controller } = setUp({ 'config.get': () => ({ raw: '{ token: "x"', hash: 'h', valid: false, issues: [{ path: '', message: 'JSON5 parse error' }] }) });
    await controller.load();
    expect(controller.working).toBeNull();
    expect(controller.snapshot?.issues).toEqual([{ path: '', message: 'JSON5 parse error' }]);
    expect(controller.rawText).toBe('');
    controller.toggleRevealAll();
    expect(controller.rawText).toBe('{ token: "x"');
  });

  // Each row changes the masked raw text on its way back to the text as it
  // was; every step parses, so the working copy follows each keystroke.
  it.each([
    ['a character typed into the secret and deleted', (text: string) => [text.replace('"[REDACTED]"', '"[REDACTED]x"')]],
    ['the line of the secret cut and pasted back', (text: string) => [text.replace(/\n\s*"token": "\[REDACTED\]"/, '')]],
    ['the object of the secret emptied and undone', (text: string) => [text.replace(/"auth": \{[^}]*\}/, '"auth": {}')]],
  ])('raw text: %s, then saved unchanged, keeps the real secret', async (_name, detour) => {
    const { controller, calls } = setUp();
    await controller.load();
    controller.setMode('raw');
    const shown = controller.rawText;
    for (const step of detour(shown)) controller.setRawText(step);
    controller.setRawText(shown);
    expect(await controller.save()).toBe(true);
    const raw = calls.find((call) => call.method === 'config.set')!.params.raw as string;
    expect(JSON.parse(raw)).toEqual(DOCUMENT);
  });

  it.each([
    ['a mask typed where no secret was', { 'config.get': () => snapshot('h1') }, (c: ConfigController) => {
      c.setMode('raw');
      c.setRawText(c.rawText.replace('"port": 28789', '"port": 28789, "password": "[REDACTED]"'));
    }, 'gateway.password'],
    ['a snapshot that holds the mask itself', { 'config.get': () => snapshot('h1', { gateway: { auth: { token: REDACTED } } }) }, (c: ConfigController) => {
      c.setField(['ui'], { seamColor: '#000' });
    }, 'gateway.auth.token'],
  ])('%s: neither save nor apply is sent, and the path is named', async (_name, answers, edit, path) => {
    const { controller, methods } = setUp(answers);
    await controller.load();
    edit(controller);
    expect(await controller.save()).toBe(false);
    expect(await controller.apply()).toBe(false);
    expect(controller.error).toEqual(maskLeftText(path));
    expect(methods()).toEqual(['config.schema', 'config.get']);
  });

  // Raw edits after which a mask no longer stands in its own entry beyond
  // doubt: the mask stays, nothing is sent and the path is named.
  const ACCOUNTS = {
    channels: { relay: { accounts: [{ name: 'a', token: 'tok-a' }, { name: 'b', token: 'tok-b' }], apiKeys: ['key-1', 'key-2'] } },
    env: { vars: { OPENAI_API_KEY: 'sk-1' } },
  };
  it.each([
    ['the first of two accounts deleted and the other renamed', (text: string) => text
      .replace(/\{\s*"name": "a",\s*"token": "\[REDACTED\]"\s*\},\s*/, '').replace('"name": "b"', '"name": "c"'), 'channels.relay.accounts.0.token'],
    ['two accounts swapped and both renamed', (text: string) => text
      .replace('"name": "a"', '"name": "@"').replace('"name": "b"', '"name": "a2"').replace('"name": "@"', '"name": "b2"'), 'channels.relay.accounts.0.token'],
    ['the first of two masked keys deleted', (text: string) => text.replace(/"\[REDACTED\]",\s*"\[REDACTED\]"/, '"[REDACTED]"'), 'channels.relay.apiKeys.0'],
    ['a masked variable renamed', (text: string) => text.replace('"OPENAI_API_KEY"', '"OPENAI_KEY"'), 'env.vars.OPENAI_KEY'],
  ])('raw text: %s: nothing is sent, the path is named', async (_name, edit, path) => {
    const { controller, methods } = setUp({ 'config.get': () => snapshot('h1', ACCOUNTS) });
    await controller.load();
    controller.setMode('raw');
    controller.setRawText(edit(controller.rawText));
    expect(controller.rawError).toBeNull();
    expect(await controller.save()).toBe(false);
    expect(await controller.apply()).toBe(false);
    expect(controller.error).toEqual(maskLeftText(path));
    expect(methods()).toEqual(['config.schema', 'config.get']);
    expect(valueAt(controller.working, path.split('.').map((step) => (/^\d+$/.test(step) ? Number(step) : step)))).toBe(REDACTED);
  });

  // The same changes made one small step at a time: each step leaves no
  // doubt, so every secret stays with its own account.
  const account = (name: string) => new RegExp(`\\{\\s*"name": "${name}",\\s*"token": "\\[REDACTED\\]"\\s*\\},?\\s*`);
  it.each([
    ['one account renamed, then another deleted', [(text: string) => text.replace('"name": "c"', '"name": "c2"'), (text: string) => text.replace(account('a'), '')],
      [['b', 'tok-b'], ['c2', 'tok-c']]],
    ['the first deleted, then another renamed', [(text: string) => text.replace(account('a'), ''), (text: string) => text.replace('"name": "b"', '"name": "b2"')],
      [['b2', 'tok-b'], ['c', 'tok-c']]],
    ['two renamed one by one, then swapped by a cut and a paste', [
      (text: string) => text.replace('"name": "a"', '"name": "a2"'),
      (text: string) => text.replace('"name": "b"', '"name": "b2"'),
      (text: string) => text.replace(account('a2'), ''),
      (text: string) => text.replace(/\}\s*\]/, '}, { "name": "a2", "token": "[REDACTED]" } ]')],
      [['b2', 'tok-b'], ['c', 'tok-c'], ['a2', 'tok-a']]],
    ['the first deleted, the other renamed to its name, then the text as first shown pasted back', [
      (text: string) => text.replace(account('a'), ''),
      (text: string) => text.replace('"name": "b"', '"name": "a"'),
      (_text: string, shown: string) => shown],
      [['a', 'tok-a'], ['b', 'tok-b'], ['c', 'tok-c']]],
  ])('raw text: %s: each account keeps its own secret', async (_name, steps, saved) => {
    const three = { list: [{ name: 'a', token: 'tok-a' }, { name: 'b', token: 'tok-b' }, { name: 'c', token: 'tok-c' }] };
    const { controller, calls } = setUp({ 'config.get': () => snapshot('h1', three) });
    await controller.load();
    controller.setMode('raw');
    const shown = controller.rawText;
    for (const step of steps) controller.setRawText(step(controller.rawText, shown));
    expect(await controller.save()).toBe(true);
    const raw = calls.find((call) => call.method === 'config.set')!.params.raw as string;
    expect(JSON.parse(raw)).toEqual({ list: saved.map(([name, token]) => ({ name, token })) });
  });

  it('sends the mask text the user typed where no secret belongs, never at a secret', async () => {
    const { controller, calls } = setUp();
    await controller.load();
    controller.setField(['ui', 'label'], REDACTED);
    expect(await controller.save()).toBe(true);
    expect(JSON.parse(calls.find((call) => call.method === 'config.set')!.params.raw as string).ui.label).toBe(REDACTED);
    controller.setField(['gateway', 'auth', 'token'], REDACTED);
    expect(await controller.save()).toBe(false);
    expect(controller.error).toEqual(maskLeftText('gateway.auth.token'));
  });

  it('the mask text saved where no secret belongs blocks no later save', async () => {
    let file: unknown = DOCUMENT;
    const { controller, calls } = setUp({
      'config.get': () => snapshot(`h${calls.length}`, file),
      'config.set': (params) => { file = JSON.parse(params.raw as string); return { ok: true }; },
    });
    await controller.load();
    controller.setField(['ui', 'label'], REDACTED);
    expect(await controller.save()).toBe(true);
    controller.setField(['gateway', 'port'], 9999);
    expect(await controller.save()).toBe(true);
    expect(file).toEqual({ ...DOCUMENT, gateway: { ...DOCUMENT.gateway, port: 9999 }, ui: { seamColor: '#fff', label: REDACTED } });
  });

  it('a reload while edits are unsaved keeps their base hash, so the gateway refuses the save; discard takes the new file', async () => {
    let file = { hash: 'h1', config: DOCUMENT as unknown };
    const stale = new GatewayRequestError({ code: 'INVALID_REQUEST', message: 'config changed since last load; re-run config.get and retry' });
    const { controller, calls } = setUp({
      'config.get': () => snapshot(file.hash, file.config),
      'config.set': (params) => { if (params.baseHash !== file.hash) throw stale; return { ok: true }; },
    });
    await controller.load();
    controller.setField(['gateway', 'port'], 1);
    file = { hash: 'h2', config: { ...DOCUMENT, ui: { seamColor: '#000' } } };
    await controller.load(CONFIG_EDITOR_SCOPES.aiAgents);
    expect(await controller.save()).toBe(false);
    expect(calls.find((call) => call.method === 'config.set')!.params.baseHash).toBe('h1');
    expect([controller.error, controller.dirty, controller.working]).toEqual([stale.message, true, { ...DOCUMENT, gateway: { ...DOCUMENT.gateway, port: 1 } }]);
    await controller.discard();
    expect([controller.draft.baseHash, controller.working, controller.dirty]).toEqual(['h2', file.config, false]);
  });

  it('the raw text follows the working copy: a form edit on another tab survives the next raw keystroke', async () => {
    const { controller, calls } = setUp();
    await controller.load();
    controller.setMode('raw');
    controller.setRawText(controller.rawText.replace('28789', '9999'));
    await controller.load(CONFIG_EDITOR_SCOPES.appearance);
    controller.setField(['ui', 'seamColor'], '#000');
    await controller.load(CONFIG_EDITOR_SCOPES.config);
    expect(JSON.parse(controller.rawText)).toEqual({ gateway: { port: 9999, auth: { token: REDACTED } }, ui: { seamColor: '#000' } });
    controller.setRawText(controller.rawText.replace('9999', '9998'));
    await controller.save();
    const raw = calls.find((call) => call.method === 'config.set')!.params.raw as string;
    expect(JSON.parse(raw)).toEqual({ gateway: { port: 9998, auth: { token: 'real-secret' } }, ui: { seamColor: '#000' } });
  });
  it('shows and saves an integer above 2^53 that the user did not edit as the file wrote it, in form and raw mode', async () => {
    const raw = '{ "meta": { "installId": 1234567890123456789 }, "logging": { "level": "info" } }';
    for (const mode of ['form', 'raw'] as const) {
      const { controller, calls } = setUp({ 'config.get': () => ({ raw, hash: 'h1', valid: true, issues: [], path: '/p' }) });
      await controller.load(CONFIG_EDITOR_SCOPES.config);
      if (mode === 'raw') {
        controller.setMode('raw');
        expect(controller.rawText).toContain('1234567890123456789');
        controller.setRawText(controller.rawText.replace('"info"', '"debug"'));
      } else {
        controller.setField(['logging', 'level'], 'debug');
      }
      expect(await controller.save()).toBe(true);
      const sent = calls.find((call) => call.method === 'config.set')!.params.raw as string;
      expect(sent).toContain('"installId": 1234567890123456789');
      expect(sent).toContain('"level": "debug"');
    }
  });
});
