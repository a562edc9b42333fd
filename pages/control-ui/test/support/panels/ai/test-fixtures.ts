// Records as the client's AI commands answer them, for the panels' tests.
import type { AiConfigOverview, ConfiguredModel, ConfiguredProvider, ProviderPreset, SuggestedModel } from '../../../../src/desktop/commands';

export function suggested(id: string, overrides: Partial<SuggestedModel> = {}): SuggestedModel {
  return { id, name: id.toUpperCase(), description: null, context_window: 128000, max_tokens: 4096, recommended: false, ...overrides };
}

export function preset(id: string, models: SuggestedModel[], overrides: Partial<ProviderPreset> = {}): ProviderPreset {
  return {
    id, name: id, icon: '🟢', default_base_url: `https://${id}.example/v1`, api_type: 'openai-completions',
    suggested_models: models, requires_api_key: true, docs_url: null, ...overrides,
  };
}

export function configuredModel(provider: string, id: string, overrides: Partial<ConfiguredModel> = {}): ConfiguredModel {
  return {
    full_id: `${provider}/${id}`, id, name: id, api_type: null, input: [], context_window: null, max_tokens: null,
    reasoning: null, cost: null, is_primary: false, ...overrides,
  };
}

export function configuredProvider(name: string, models: ConfiguredModel[], overrides: Partial<ConfiguredProvider> = {}): ConfiguredProvider {
  return { name, base_url: `https://${name}.example/v1`, api_type: 'openai-completions', api_key_masked: null, has_api_key: false, models, ...overrides };
}

export function overview(providers: ConfiguredProvider[], primary: string | null = null): AiConfigOverview {
  return {
    primary_model: primary,
    configured_providers: providers,
    available_models: providers.flatMap((provider) => provider.models.map((model) => model.full_id)),
  };
}
