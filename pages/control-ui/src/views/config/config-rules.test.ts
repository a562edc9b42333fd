import { describe, expect, it } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { CONFIG_EDITOR_SCOPES, visibleSections } from './config-scopes';
import { withValueAt, valueAt } from './json-path';
import { REDACTED, maskDocument, maskedSecretPath, unmaskDocument } from './masking';
import { fieldKindOf, newItemOf, parseJsonInput, parseNumberInput } from './schema-form';
import { isSensitivePath } from './sensitive-path';

describe('the sensitive-path rule', () => {
  const hints = { 'channels.slack.signingValue': { sensitive: true }, 'plugins.entries.*.config.key': { sensitive: true } };
  it.each([
    ['gateway.auth.token', true],
    ['gateway.auth', true],
    ['channels.telegram.botToken', true],
    ['models.providers.openai.apiKey', true],
    ['models.providers.openai.api_key', true],
    ['channels.matrix.accessToken', true],
    ['x.access_token', true],
    ['x.refreshToken', true],
    ['x.refresh_token', true],
    ['channels.nostr.privateKey', true],
    ['channels.nostr.private_key', true],
    ['web.proxy.Password', true],
    ['channels.feishu.appSecret', true],
    ['tools.google.credentials', true],
    ['agents.defaults.maxTokens', true],
    ['channels.slack.signingValue', true],
    ['plugins.entries.weather.config.key', true],
    ['plugins.entries.weather.config.keyName', false],
    ['gateway.port', false],
    ['channels.telegram.enabled', false],
    ['agents.defaults.model.primary', false],
    ['ui.seamColor', false],
  ])('%s -> %s', (path, sensitive) => {
    expect(isSensitivePath(path.split('.'), hints)).toBe(sensitive);
  });
});

describe('section sets per tab', () => {
  const schema = ['gateway', 'channels', 'messages', 'agents', 'models', 'ui', 'wizard', 'cron', 'logging', 'env', 'talk'];
  const documentOnly = ['customThing', 'hooks'];
  it.each([
    ['config', ['logging', 'env', 'customThing']],
    ['messages', ['channels', 'messages', 'talk']],
    ['communications', ['channels', 'messages', 'talk']],
    ['appearance', ['__appearance__', 'ui', 'wizard']],
    ['automation', ['hooks', 'cron']],
    ['infrastructure', ['gateway']],
    ['aiAgents', ['agents', 'models']],
  ])('%s shows %j', (tab, sections) => {
    expect(visibleSections(CONFIG_EDITOR_SCOPES[tab]!, schema, documentOnly)).toEqual(sections);
  });

  it.each([
    ['config', 'Config', true],
    ['messages', 'Communication', false],
    ['appearance', 'Appearance', false],
    ['automation', 'Automation', false],
    ['infrastructure', 'Infrastructure', false],
    ['aiAgents', 'AI & Agents', false],
  ])('%s is labelled %s, mode toggle %s', (tab, label, toggle) => {
    expect(CONFIG_EDITOR_SCOPES[tab]).toMatchObject({ rootLabel: label, modeToggle: toggle });
  });
});

describe('the schema-to-form mapping', () => {
  const obj = { type: 'object', properties: { a: { type: 'string' } } };
  it.each([
    ['object with properties', obj, { a: 'x' }, 'object'],
    ['object without a type', { properties: { a: { type: 'string' } } }, undefined, 'object'],
    ['map of objects', { type: 'object', additionalProperties: obj }, { one: {} }, 'object'],
    ['object without members', { type: 'object' }, {}, 'json'],
    ['array of texts', { type: 'array', items: { type: 'string' } }, ['a'], 'array'],
    ['tuple', { type: 'array', items: [{ type: 'string' }] }, [], 'json'],
    ['enum', { type: 'string', enum: ['a', 'b'] }, 'a', 'enum'],
    ['anyOf of constants', { anyOf: [{ const: 'x' }, { const: 'y' }] }, 'y', 'enum'],
    ['number', { type: 'number', minimum: 1, maximum: 9 }, 3, 'number'],
    ['integer, optional', { type: ['integer', 'null'] }, null, 'number'],
    ['boolean', { type: 'boolean' }, true, 'boolean'],
    ['text', { type: 'string' }, 'x', 'text'],
    ['text absent from the document', { type: 'string' }, undefined, 'text'],
    ['reference', { $ref: '#/definitions/x' }, 'x', 'json'],
    ['union of objects', { anyOf: [obj, { type: 'string' }] }, 'x', 'json'],
    ['two types', { type: ['string', 'number'] }, 1, 'json'],
    ['not a schema', true, 1, 'json'],
    ['value of the wrong kind', { type: 'number' }, 'fast', 'json'],
    ['enum value not listed', { enum: ['a'] }, 'z', 'json'],
    ['object holding a list', obj, [1], 'json'],
  ])('%s -> %s', (_name, schema, value, kind) => {
    expect(fieldKindOf(schema, value).kind).toBe(kind);
  });

  it('keeps the bounds and whether a number is whole', () => {
    expect(fieldKindOf({ type: 'integer', minimum: 1, maximum: 65535 }, 80)).toEqual({ kind: 'number', integer: true, min: 1, max: 65535 });
  });

  it.each([
    ['', {}, { value: undefined }],
    [' 42 ', {}, { value: 42 }],
    ['4.5', { integer: true }, { error: 'Must be a whole number' }],
    ['0', { min: 1 }, { error: 'Must be at least 1' }],
    ['70000', { max: 65535 }, { error: 'Must be at most 65535' }],
    ['abc', {}, { error: 'Not a number' }],
  ])('number text %j with %j', (text, bounds, expected) => {
    const parsed = parseNumberInput(text, { integer: false, ...bounds });
    expect('error' in parsed ? { error: shownText(parsed.error) } : parsed).toEqual(expected);
  });

  it.each([
    ['{"a":1}', { value: { a: 1 } }],
    ['', { value: undefined }],
  ])('JSON text %j', (text, expected) => expect(parseJsonInput(text)).toEqual(expected));

  it('refuses JSON that does not parse', () => {
    const parsed = parseJsonInput('{a');
    expect('error' in parsed && shownText(parsed.error)).toMatch(/^Invalid JSON: /);
  });

  it.each([
    [{ type: 'string', default: 'x' }, 'x'],
    [{ type: 'object', properties: { a: {} } }, {}],
    [{ type: 'integer', minimum: 5 }, 5],
    [{ enum: ['b', 'c'] }, 'b'],
    [{ type: 'boolean' }, false],
  ])('a new item of %j is %j', (schema, item) => expect(newItemOf(schema)).toEqual(item));
});

describe('masking', () => {
  const real = {
    gateway: { port: 1, auth: { token: 'tok-real', mode: 'token' } },
    channels: { telegram: { botToken: 'bot-real', enabled: true, botTokenFile: '' } },
    list: [{ apiKey: 'k0' }],
  };
  const rule = (revealed: string[] = []) => ({ hints: {}, revealed: new Set(revealed) });

  it('masks non-empty secret texts only', () => {
    expect(maskDocument(real, rule())).toEqual({
      gateway: { port: 1, auth: { token: REDACTED, mode: REDACTED } },
      channels: { telegram: { botToken: REDACTED, enabled: true, botTokenFile: '' } },
      list: [{ apiKey: REDACTED }],
    });
  });

  it('shows a revealed path, or every path after revealing all', () => {
    expect(valueAt(maskDocument(real, rule(['gateway.auth.token'])), ['gateway', 'auth', 'token'])).toBe('tok-real');
    expect(maskDocument(real, rule(['*']))).toEqual(real);
  });

  it('puts the real secrets back where a mask stands, keeping edits', () => {
    const edited = withValueAt(maskDocument(real, rule()), ['gateway', 'port'], 2);
    expect(unmaskDocument(edited, real, maskDocument(real, rule()))).toEqual(withValueAt(real, ['gateway', 'port'], 2));
  });

  const accounts = { list: [{ name: 'a', apiKey: 'key-a' }, { name: 'b', apiKey: 'key-b' }, { name: 'c', apiKey: 'key-c' }] };
  const shown = (...names: string[]) => ({ list: names.map((name) => ({ name, apiKey: REDACTED })) });
  it.each([
    ['reordered items get their own secrets back', shown('c', 'a', 'b'), ['key-c', 'key-a', 'key-b']],
    ['an item edited where it stands keeps its secret', shown('a', 'renamed', 'c'), ['key-a', 'key-b', 'key-c']],
    ['an item removed leaves the others theirs', shown('a', 'c'), ['key-a', 'key-c']],
    ['an edited item moved onto a taken place keeps the mask', shown('b2', 'a', 'c'), [REDACTED, 'key-a', 'key-c']],
    ['the first removed and another renamed: no item takes a secret', shown('b2', 'c'), [REDACTED, 'key-c']],
    ['two items swapped and both renamed keep their masks', shown('c', 'b2', 'a2'), ['key-c', REDACTED, REDACTED]],
    ['an item equal to the one shown pairs in spite of its member order', { list: [{ apiKey: REDACTED, name: 'b' }] }, ['key-b']],
  ])('lists: %s', (_, edited, keys) => {
    const restored = unmaskDocument(edited, accounts, maskDocument(accounts, rule())) as typeof accounts;
    expect(restored.list.map((item) => item.apiKey)).toEqual(keys);
  });

  // Lists of masked texts: equal masks tell nothing about which was removed.
  const keys = { apiKeys: ['key-1', 'key-2', 'key-3'] };
  it.each([
    ['unchanged', [REDACTED, REDACTED, REDACTED], ['key-1', 'key-2', 'key-3']],
    ['the first removed', [REDACTED, REDACTED], [REDACTED, REDACTED]],
    ['a new key added', [REDACTED, REDACTED, REDACTED, 'key-4'], ['key-1', 'key-2', 'key-3', 'key-4']],
  ])('a list of secrets %s', (_, edited, restored) => {
    expect(unmaskDocument({ apiKeys: edited }, keys, maskDocument(keys, rule()))).toEqual({ apiKeys: restored });
  });

  it.each([
    ['a renamed key keeps the mask', { env: { vars: { OPENAI_KEY: REDACTED } } }],
    ['the mask typed over a value that was shown as is stays the text', { env: { vars: { OPENAI_API_KEY: 'sk-1', MODE: REDACTED } } }],
    ['a new secret typed as the mask text stays the text', { other: { token: REDACTED } }],
  ])('nothing to restore: %s', (_, edited) => {
    const vars = { env: { vars: { OPENAI_API_KEY: 'sk-1', MODE: 'fast' } } };
    expect(unmaskDocument(edited, vars, maskDocument(vars, rule()))).toEqual(edited);
  });

  it.each([
    ['a secret left masked', { gateway: { auth: { token: REDACTED } } }, [], 'gateway.auth.token'],
    ['the mask under a key that names no secret', { env: { vars: { OPENAI_KEY: REDACTED } } }, [], 'env.vars.OPENAI_KEY'],
    ['the mask in a list', { channels: { wecom: { keys: ['k', REDACTED] } } }, [], 'channels.wecom.keys.1'],
    ['the mask text the user typed', { ui: { label: REDACTED } }, ['ui.label'], null],
    ['no mask at all', real, [], null],
  ])('the path that holds the mask where the user did not type it: %s', (_, document, typed, path) => {
    expect(maskedSecretPath(document, new Set(typed))).toBe(path);
  });
});

describe('replacing a value by path', () => {
  it('copies only the branch it changes', () => {
    const root = { a: { b: 1 }, c: { d: 2 } };
    const next = withValueAt(root, ['a', 'b'], 3) as typeof root;
    expect(next).toEqual({ a: { b: 3 }, c: { d: 2 } });
    expect(next.c).toBe(root.c);
    expect(root.a.b).toBe(1);
  });

  it('removes a member set to undefined and replaces list items', () => {
    expect(withValueAt({ a: 1, b: 2 }, ['a'], undefined)).toEqual({ b: 2 });
    expect(withValueAt({ l: [1, 2] }, ['l', 1], 5)).toEqual({ l: [1, 5] });
  });
});
