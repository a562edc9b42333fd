import { describe, expect, it } from 'vitest';
import type { ModelConfig } from '../../desktop/commands';
import {
  apiTypeOptions, holdsPrimaryModel, matchingPreset, modelConfigs, modelIdsToSave, normalizeAiConfig, presetSelection, primaryFirst,
} from './provider-records';
import { configuredModel, configuredProvider, overview, preset, suggested } from '../../../test/support/panels/ai/test-fixtures';

const openai = preset('openai', [suggested('gpt-4o', { name: 'GPT-4o', recommended: true }), suggested('gpt-4o-mini', { name: 'GPT-4o Mini' })]);
const ollama = preset('ollama', [suggested('llama3', { name: 'Llama 3', context_window: 8192 }), suggested('qwen2')]);

describe('the records a save sends', () => {
  const stored = configuredProvider('my-openai', [
    configuredModel('my-openai', 'gpt-4o', {
      name: 'Stored GPT', api_type: 'openai-completions', input: ['text', 'image'], context_window: 64000, max_tokens: 2048,
      reasoning: false, cost: { input: 1, output: 2, cacheRead: 0, cacheWrite: 0 },
    }),
    configuredModel('my-openai', 'odd', { api_type: 'openai-responses' }),
    configuredModel('my-openai', 'plain'),
  ], { api_type: 'openai-completions' });

  const rows: [string, Parameters<typeof modelConfigs>[0], ModelConfig[]][] = [
    ['a new model from a preset takes its name and sizes, and no api',
      { ids: ['gpt-4o-mini'], editing: null, preset: openai, formApiType: 'openai-completions' },
      [{ id: 'gpt-4o-mini', name: 'GPT-4o Mini', contextWindow: 128000, maxTokens: 4096 }]],
    ['a custom id gets the defaults',
      { ids: ['my-model'], editing: null, preset: null, formApiType: 'anthropic-messages' },
      [{ id: 'my-model', name: 'my-model', contextWindow: 200000, maxTokens: 8192 }]],
    ['a stored model keeps its name, api, input, sizes, reasoning and cost',
      { ids: ['gpt-4o'], editing: stored, preset: openai, formApiType: 'openai-completions' },
      [{ id: 'gpt-4o', name: 'Stored GPT', api: 'openai-completions', input: ['text', 'image'], contextWindow: 64000, maxTokens: 2048,
        reasoning: false, cost: { input: 1, output: 2, cacheRead: 0, cacheWrite: 0 } }]],
    ['a stored api equal to the provider\'s follows a changed form type',
      { ids: ['gpt-4o'], editing: stored, preset: null, formApiType: 'anthropic-messages' },
      [expect.objectContaining({ api: 'anthropic-messages' }) as ModelConfig]],
    ['a stored api of its own stays whatever the form says',
      { ids: ['odd'], editing: stored, preset: null, formApiType: 'anthropic-messages' },
      [{ id: 'odd', name: 'odd', api: 'openai-responses', contextWindow: 200000, maxTokens: 8192 }]],
    ['a stored model without api, input, reasoning or cost sends none of them',
      { ids: ['plain'], editing: stored, preset: null, formApiType: 'anthropic-messages' },
      [{ id: 'plain', name: 'plain', contextWindow: 200000, maxTokens: 8192 }]],
  ];
  it.each(rows)('%s', (_name, source, expected) => expect(modelConfigs(source)).toEqual(expected));

  it('sends the selected ids trimmed, without empty ones and repeats', () => {
    expect(modelIdsToSave([' a ', 'b', '', 'a', '  '])).toEqual(['a', 'b']);
  });
});

describe('the form\'s rules', () => {
  it('preselects the recommended models, else the first suggested one', () => {
    expect(presetSelection(openai)).toEqual(['gpt-4o']);
    expect(presetSelection(ollama)).toEqual(['llama3']);
    expect(presetSelection(preset('empty', []))).toEqual([]);
  });

  it('matches the first preset whose id the provider name contains', () => {
    const presets = [openai, ollama];
    const rows: [string, string | null][] = [['openai', 'openai'], ['my-openai', 'openai'], ['ollama-lan', 'ollama'], ['venice', null]];
    for (const [name, id] of rows) expect(matchingPreset(name, presets)?.id ?? null, name).toBe(id);
  });

  it('offers the three types, then the form\'s, the provider\'s and its models\' own, each once', () => {
    const editing = configuredProvider('x', [configuredModel('x', 'a', { api_type: 'google-generative' }), configuredModel('x', 'b', { api_type: 'openai-completions' })],
      { api_type: 'bedrock-converse' });
    expect(apiTypeOptions('openai-completions', editing).map((option) => option.label)).toEqual([
      'OpenAI 兼容 (openai-completions)', 'OpenAI Responses (openai-responses)', 'Anthropic 兼容 (anthropic-messages)',
      '保留现有类型 (bedrock-converse)', '保留现有类型 (google-generative)',
    ]);
    expect(apiTypeOptions('custom-type', null).map((option) => option.value)).toEqual(['openai-completions', 'openai-responses', 'anthropic-messages', 'custom-type']);
  });

  it('knows when a provider holds the primary model', () => {
    const rows: [string, string | null, boolean][] = [
      ['openai', 'openai/gpt-4o', true], ['openai', 'openai', true], ['openai', 'openai-compat/x', false], ['openai', null, false],
    ];
    for (const [name, primary, holds] of rows) expect(holdsPrimaryModel(name, primary), `${name} ${primary}`).toBe(holds);
  });

  it('lists the primary model first and leaves the hosted provider to its own pane', () => {
    const models = [configuredModel('p', 'a'), configuredModel('p', 'b', { is_primary: true }), configuredModel('p', 'c')];
    expect(primaryFirst(models).map((model) => model.id)).toEqual(['b', 'a', 'c']);
    const config = overview([configuredProvider('darazor', [configuredModel('darazor', 'kimi-k2')]), configuredProvider('openai', [])]);
    expect(normalizeAiConfig(config).configured_providers.map((provider) => provider.name)).toEqual(['openai']);
    expect(normalizeAiConfig(config).available_models).toEqual(['darazor/kimi-k2']);
  });
});
