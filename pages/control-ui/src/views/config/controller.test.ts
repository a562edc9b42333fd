import { describe, expect, it, vi } from 'vitest';
import { recordingClient, type MethodAnswer } from '../recording-client';
import { GatewayRequestError } from '../../gateway/errors';
import { CONFIG_EDITOR_SCOPES } from './config-scopes';
import { CONFIG_HASH_MISSING, ConfigController } from './controller';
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
    expect(controller.error).toMatch(message);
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
});
