import { describe, expect, it } from 'vitest';
import { withHostedConfig, type HostedSave } from './hosted-config';
import { hostedModelEntry, hostedModelOption } from './hosted-model-option';

const save = (overrides: Partial<HostedSave>): HostedSave => ({
  key: '', option: null, baseUrl: 'https://api.test/v1', touchedAt: '2025-01-02T03:04:05.678Z', ...overrides,
});

describe('the hosted part of the configuration', () => {
  it('switching from model a to model b leaves only b, as provider model, available model and primary', () => {
    const stored = {
      models: { providers: { darazor: { baseUrl: 'https://old/v1', apiKey: 'sk-stored', models: [{ id: 'a', name: 'A' }, { id: 'b', name: 'Mine', alias: 'bee' }] } } },
      agents: { defaults: { model: { primary: 'darazor/a', fallbacks: [] }, models: { 'darazor/a': {}, 'darazor/b': { alias: 'b' }, 'openai/gpt-4o': {} } } },
      gateway: { port: 28789 },
    };
    const { config, savedKey } = withHostedConfig(stored, save({ option: hostedModelOption('b') }));
    expect(config).toEqual({
      models: { providers: { darazor: {
        baseUrl: 'https://api.test/v1', apiKey: 'sk-stored',
        models: [hostedModelEntry({ id: 'b', name: 'Mine', alias: 'bee' }, hostedModelOption('b'))],
      } } },
      // null removes the key in the merge of save_config
      agents: { defaults: { model: { primary: 'darazor/b', fallbacks: [] }, models: { 'darazor/a': null, 'darazor/b': { alias: 'b' }, 'openai/gpt-4o': {} } } },
      gateway: { port: 28789 },
      meta: { lastTouchedAt: '2025-01-02T03:04:05.678Z' },
    });
    expect(savedKey).toBe('sk-stored');
    expect(stored.agents.defaults.model.primary).toBe('darazor/a');
  });

  it('a key alone creates the provider and keeps models and primary model as they are', () => {
    const { config, savedKey } = withHostedConfig({ agents: { defaults: { model: { primary: 'openai/gpt-4o' } } } }, save({ key: 'sk-new' }));
    expect(config).toEqual({
      models: { providers: { darazor: { baseUrl: 'https://api.test/v1', apiKey: 'sk-new' } } },
      agents: { defaults: { model: { primary: 'openai/gpt-4o' }, models: {} } },
      meta: { lastTouchedAt: '2025-01-02T03:04:05.678Z' },
    });
    expect(savedKey).toBe('sk-new');
  });

  const keyRows: [string, unknown, string, unknown][] = [
    ['a new key replaces the stored one', 'sk-old', 'sk-new', 'sk-new'],
    ['no key keeps the stored one', 'sk-old', '', 'sk-old'],
    ['no key keeps a stored reference', { source: 'env' }, '', { source: 'env' }],
    ['no key and none stored writes an empty text', undefined, '', ''],
  ];
  it.each(keyRows)('%s', (_name, storedKey, key, expected) => {
    const stored = { models: { providers: { darazor: storedKey === undefined ? {} : { apiKey: storedKey } } } };
    const { config, savedKey } = withHostedConfig(stored, save({ key }));
    expect(savedKey).toEqual(expected);
    expect((config.models as { providers: { darazor: { apiKey: unknown } } }).providers.darazor.apiKey).toEqual(expected);
  });

  it('starts over from places that are not objects', () => {
    const { config } = withHostedConfig({ models: 'x', agents: { defaults: { models: [] } } }, save({ option: hostedModelOption('kimi-k2') }));
    expect(config.models).toEqual({ providers: { darazor: expect.objectContaining({ models: [expect.objectContaining({ id: 'kimi-k2' })] }) } });
    expect(config.agents).toEqual({ defaults: { models: { 'darazor/kimi-k2': {} }, model: { primary: 'darazor/kimi-k2' } } });
  });
});
