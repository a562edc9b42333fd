import { describe, expect, it } from 'vitest';
import { maskHostedKey } from './api-key-mask';
import { hostedModelEntry, hostedModelOption, modelDisplayName } from './hosted-model-option';
import { classifyModel, makerStyle } from './model-classification';
import { parseModelRef } from './model-ref';
import { snapshotModels } from './primary-model';

describe('model references', () => {
  const rows: [string, string | null | undefined, ReturnType<typeof parseModelRef>][] = [
    ['provider and id', 'deepseek/deepseek-chat', { provider: 'deepseek', modelId: 'deepseek-chat' }],
    ['each part trimmed', '  openai / gpt-4o ', { provider: 'openai', modelId: 'gpt-4o' }],
    ['the id keeps further slashes', 'openrouter/anthropic/claude-opus-4-5', { provider: 'openrouter', modelId: 'anthropic/claude-opus-4-5' }],
    ['no slash', 'gpt-4o', null],
    ['slash first', '/gpt-4o', null],
    ['empty id', 'openai/ ', null],
    ['blank provider', '  /x', null],
    ['empty text', '', null],
    ['null', null, null],
  ];
  it.each(rows)('%s', (_name, text, expected) => expect(parseModelRef(text)).toEqual(expected));
});

describe('model classification', () => {
  const rows: [string, string, string, string][] = [
    ['deepseek-chat', 'DeepSeek', 'deepseek', '#4d6bfe'],
    ['Doubao-pro', '豆包', 'doubao', '#ff6154'],
    ['seed-1.6', '豆包', 'doubao', '#ff6154'],
    ['glm-4.6', '智谱 GLM', 'glm', '#3366ff'],
    ['tencent-hy', '腾讯混元', 'hunyuan', '#06b4fd'],
    ['kimi-k2', 'Kimi', 'kimi', '#0066ff'],
    ['longcat-flash', 'Longcat', 'longcat', '#8b5cf6'],
    ['mimo-v2', 'Mimo', 'mimo', '#e74c3c'],
    ['MiniMax-M2', 'MiniMax', 'minimax', '#ff9500'],
    ['qwen-max-latest', '通义千问', 'qwen', '#ff6a00'],
    ['o3-mini', 'OpenAI', 'openai', '#10a37f'],
    ['gpt-5', 'OpenAI', 'openai', '#10a37f'],
    ['claude-sonnet-4', 'Anthropic', 'anthropic', '#d4a27f'],
    ['gemini-2.5-pro', 'Google', 'google', '#4285f4'],
    ['Llama-3-70b', 'Llama', 'other', '#666'],
    ['mistral', 'mistral', 'other', '#666'],
    ['-odd', '其他', 'other', '#666'],
  ];
  it.each(rows)('%s is %s', (id, provider, key, colour) => {
    expect(classifyModel(id)).toEqual({ provider, providerKey: key });
    expect(makerStyle(key).colour).toBe(colour);
  });

  it('draws "MM" for MiniMax, "?" for the rest, and #888 for a key without a colour', () => {
    expect(makerStyle('minimax').glyph).toBe('MM');
    expect(makerStyle('other')).toEqual({ glyph: '?', colour: '#666' });
    expect(makerStyle('unheard-of').colour).toBe('#888');
  });
});

describe('display names', () => {
  const rows: [string, string][] = [
    ['qwen-max-latest', 'Qwen Max Latest'],
    ['qwen3-PLUS', 'Qwen3 Plus'],
    ['deepseek-v3.2', 'Deepseek V3.2'],
    ['kimi-k2-LATEST', 'Kimi K2 Latest'],
    ['pluses-latestly', 'Pluses Latestly'],
    ['glm-', 'Glm'],
  ];
  it.each(rows)('%s reads %s', (id, name) => expect(modelDisplayName(id)).toBe(name));

  it('makes an option of an id', () => {
    expect(hostedModelOption('qwen-max-latest')).toEqual({ id: 'qwen-max-latest', name: 'Qwen Max Latest', provider: '通义千问', providerKey: 'qwen' });
  });
});

describe('the hosted key mask', () => {
  const rows: [string, unknown, string | null][] = [
    ['8 characters: all bullets', 'abcdefgh', '••••••••'],
    ['15 bytes: still all bullets', 'sk-0123456789ab', '•••••••••••••••'],
    ['16 bytes: the ends show', 'sk-0123456789abc', 'sk-0••••••••9abc'],
    ['40 characters: at most 20 bullets', `sk-1${'x'.repeat(32)}wxyz`, `sk-1${'•'.repeat(20)}wxyz`],
    ['multibyte ends cut on characters', '密钥密钥密钥abcd', '密•••••abcd'],
    ['a reference object', { source: 'env', id: 'DARAZOR_KEY' }, '已配置引用'],
    ['blank text', '   ', null],
    ['empty text', '', null],
    ['a number', 42, null],
    ['absent', undefined, null],
  ];
  it.each(rows)('%s', (_name, key, mask) => expect(maskHostedKey(key)).toBe(mask));
});

describe('the hosted model record', () => {
  const option = hostedModelOption('deepseek-chat');
  it('fills a new record with the defaults', () => {
    expect(hostedModelEntry(undefined, option)).toEqual({
      id: 'deepseek-chat', name: 'Deepseek Chat', api: 'openai-completions', input: ['text', 'image'],
      contextWindow: 200000, maxTokens: 8192, reasoning: false, cost: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0 },
    });
  });

  it('keeps what the stored record holds in the right type, and every other member', () => {
    const stored = {
      id: 'deepseek-chat', name: 'My DeepSeek', api: 'anthropic-messages', input: ['text'], contextWindow: 64000,
      maxTokens: 4096, reasoning: true, cost: { input: 1 }, alias: 'ds',
    };
    expect(hostedModelEntry(stored, option)).toEqual(stored);
  });

  it('replaces members of the wrong type', () => {
    const stored = { name: 7, api: null, input: [], contextWindow: '64000', maxTokens: null, reasoning: 'yes', cost: [1, 2] };
    expect(hostedModelEntry(stored, option)).toEqual(hostedModelEntry(undefined, option));
  });
});

describe('the models of a configuration snapshot', () => {
  const primary = (value: unknown) => ({ agents: { defaults: { model: { primary: value } } } });
  const rows: [string, unknown, string, string][] = [
    ['a hosted primary model', { config: primary('darazor/kimi-k2'), hash: 'h' }, 'darazor/kimi-k2', 'kimi-k2'],
    ['a custom primary model', { config: primary('openai/gpt-4o') }, 'openai/gpt-4o', ''],
    ['the raw text when there is no object', { raw: JSON.stringify(primary('darazor/glm-4.6')) }, 'darazor/glm-4.6', 'glm-4.6'],
    ['raw text that is no JSON', { raw: '{ agents: ' }, '', ''],
    ['no primary model', { config: { agents: { defaults: {} } } }, '', ''],
    ['a primary model that is no text', { config: primary(5) }, '', ''],
    ['no snapshot', null, '', ''],
  ];
  it.each(rows)('%s', (_name, snapshot, currentPrimaryModel, darazorSelectedModel) =>
    expect(snapshotModels(snapshot)).toEqual({ currentPrimaryModel, darazorSelectedModel }));
});
