// The hosted service's models: one option per listed id, its display name,
// and the record a chosen option becomes in `models.providers.darazor.models`.
import { isPlainObject } from '../../settings/browser-storage';
import { classifyModel } from './model-classification';

export interface HostedModelOption {
  id: string;
  name: string;
  provider: string;
  providerKey: string;
}

/** "qwen-max-latest" reads "Qwen Max Latest". */
export function modelDisplayName(id: string): string {
  return id
    .split('-')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(' ')
    .replace(/\blatest\b/gi, 'Latest')
    .replace(/\bplus\b/gi, 'Plus')
    .trim();
}

export function hostedModelOption(id: string): HostedModelOption {
  return { id, name: modelDisplayName(id), ...classifyModel(id) };
}

type Json = Record<string, unknown>;

/** The stored record with that id keeps every member; what it lacks (or holds in another type) gets the defaults. */
export function hostedModelEntry(stored: unknown, option: HostedModelOption): Json {
  const record = isPlainObject(stored) ? stored : {};
  return {
    ...record,
    id: option.id,
    name: typeof record.name === 'string' ? record.name : option.name,
    api: typeof record.api === 'string' ? record.api : 'openai-completions',
    input: Array.isArray(record.input) && record.input.length > 0 ? record.input : ['text', 'image'],
    contextWindow: typeof record.contextWindow === 'number' ? record.contextWindow : 200000,
    maxTokens: typeof record.maxTokens === 'number' ? record.maxTokens : 8192,
    reasoning: typeof record.reasoning === 'boolean' ? record.reasoning : false,
    cost: isPlainObject(record.cost) ? record.cost : { input: 0, output: 0, cacheRead: 0, cacheWrite: 0 },
  };
}
