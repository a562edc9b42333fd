// Pure rules of the custom-provider panel: the overview without the hosted
// provider, preset matching, the form's starting values and the records a
// save sends.
import type { AiConfigOverview, ConfiguredModel, ConfiguredProvider, ModelConfig, ProviderPreset } from '../../desktop/commands';
import { HOSTED_PROVIDER } from './model-ref';

export const DEFAULT_API_TYPE = 'openai-completions';
export const API_TYPES = ['openai-completions', 'openai-responses', 'anthropic-messages'] as const;
const API_TYPE_LABELS: Record<string, string> = {
  'openai-completions': 'OpenAI 兼容 (openai-completions)',
  'openai-responses': 'OpenAI Responses (openai-responses)',
  'anthropic-messages': 'Anthropic 兼容 (anthropic-messages)',
};
const DEFAULT_CONTEXT_WINDOW = 200000;
const DEFAULT_MAX_TOKENS = 8192;

/** The hosted provider has its own pane. */
export function normalizeAiConfig(config: AiConfigOverview): AiConfigOverview {
  return { ...config, configured_providers: (config.configured_providers ?? []).filter((provider) => provider.name !== HOSTED_PROVIDER) };
}

/** The first preset whose id the provider's name contains (or equals). */
export const matchingPreset = (providerName: string, presets: readonly ProviderPreset[]) =>
  presets.find((preset) => providerName.includes(preset.id)) ?? null;

/** A preset's recommended models, else its first suggested one. */
export function presetSelection(preset: ProviderPreset): string[] {
  const recommended = preset.suggested_models.filter((model) => model.recommended).map((model) => model.id);
  if (recommended.length > 0) return recommended;
  return preset.suggested_models.slice(0, 1).map((model) => model.id);
}

/** The provider's API type, else its first model's; null when neither has one. */
export const storedApiType = (provider: ConfiguredProvider | null): string | null =>
  provider?.api_type || provider?.models[0]?.api_type || null;

/** The primary model is the provider itself or one of its models. */
export const holdsPrimaryModel = (providerName: string, primary: string | null | undefined) =>
  !!primary && (primary === providerName || primary.startsWith(`${providerName}/`));

export const primaryFirst = (models: readonly ConfiguredModel[]) =>
  [...models].sort((a, b) => Number(b.is_primary) - Number(a.is_primary));

/** The three types, then the form's, the provider's and its models' own, each once. */
export function apiTypeOptions(formApiType: string, editing: ConfiguredProvider | null): { value: string; label: string }[] {
  const types = [...API_TYPES, formApiType, editing?.api_type, ...(editing?.models.map((model) => model.api_type) ?? [])];
  const unique = [...new Set(types.filter((type): type is string => !!type))];
  return unique.map((value) => ({ value, label: API_TYPE_LABELS[value] ?? `保留现有类型 (${value})` }));
}

/** The ids to save: trimmed, without empty ones and repeats, in order. */
export const modelIdsToSave = (selected: readonly string[]) =>
  [...new Set(selected.map((id) => id.trim()).filter((id) => id !== ''))];

export interface ModelRecordSource {
  ids: readonly string[];
  editing: ConfiguredProvider | null;
  preset: ProviderPreset | null;
  formApiType: string;
}

/** One `ModelConfig` per id: what the edited provider stores wins, then the preset, then the defaults. */
export function modelConfigs({ ids, editing, preset, formApiType }: ModelRecordSource): ModelConfig[] {
  const providerType = storedApiType(editing);
  return ids.map((id) => {
    const stored = editing?.models.find((model) => model.id === id) ?? null;
    const suggested = preset?.suggested_models.find((model) => model.id === id) ?? null;
    const storedType = stored?.api_type ?? null;
    let api: string | null = storedType;
    if (storedType !== null && storedType === providerType && formApiType !== providerType) api = formApiType;
    const record: ModelConfig = { id, name: stored?.name || suggested?.name || id };
    if (api !== null) record.api = api;
    if (stored && stored.input.length > 0) record.input = stored.input;
    record.contextWindow = stored?.context_window ?? suggested?.context_window ?? DEFAULT_CONTEXT_WINDOW;
    record.maxTokens = stored?.max_tokens ?? suggested?.max_tokens ?? DEFAULT_MAX_TOKENS;
    if (stored?.reasoning != null) record.reasoning = stored.reasoning;
    if (stored?.cost) record.cost = stored.cost;
    return record;
  });
}
