// The hosted service's part of `brimvale.json`: the provider `darazor` and
// its entries under `agents.defaults`. `withHostedConfig` builds the whole
// document that `save_config` merges in; a null member removes its key there.
import { isPlainObject } from '../../settings/browser-storage';
import { valueAt } from './config-path';
import { hostedModelEntry, type HostedModelOption } from './hosted-model-option';
import { HOSTED_PROVIDER, HOSTED_REF_PREFIX, hostedModelRef } from './model-ref';

type Json = Record<string, unknown>;

/** `models.providers.darazor` when it is an object, else an empty one. */
export function storedHostedProvider(config: unknown): Json {
  const provider = valueAt(config, ['models', 'providers', HOSTED_PROVIDER]);
  return isPlainObject(provider) ? provider : {};
}

// The object at `key` of `parent`, made one when it is not.
function objectAt(parent: Json, key: string): Json {
  if (!isPlainObject(parent[key])) parent[key] = {};
  return parent[key] as Json;
}

export interface HostedSave {
  /** Trimmed; empty keeps the stored key. */
  key: string;
  /** The chosen model, or null to keep the stored models and primary model. */
  option: HostedModelOption | null;
  baseUrl: string;
  /** ISO 8601 with milliseconds and "Z". */
  touchedAt: string;
}

/** The changed document and the key it holds for the service. */
export function withHostedConfig(stored: unknown, save: HostedSave): { config: Json; savedKey: unknown } {
  const config: Json = isPlainObject(stored) ? structuredClone(stored) : {};
  const providers = objectAt(objectAt(config, 'models'), 'providers');
  const provider = storedHostedProvider(config);
  const storedModels = Array.isArray(provider.models) ? provider.models : [];
  const savedKey = save.key || (provider.apiKey ?? '');
  const next: Json = { ...provider, baseUrl: save.baseUrl, apiKey: savedKey };
  if (save.option) {
    const { id } = save.option;
    next.models = [hostedModelEntry(storedModels.find((model) => isPlainObject(model) && model.id === id), save.option)];
  }
  providers[HOSTED_PROVIDER] = next;

  const defaults = objectAt(objectAt(config, 'agents'), 'defaults');
  const available = objectAt(defaults, 'models');
  if (save.option) {
    const chosenRef = hostedModelRef(save.option.id);
    for (const ref of Object.keys(available)) {
      if (ref.startsWith(HOSTED_REF_PREFIX) && ref !== chosenRef) available[ref] = null;
    }
    available[chosenRef] = available[chosenRef] ?? {};
    objectAt(defaults, 'model').primary = chosenRef;
  }
  objectAt(config, 'meta').lastTouchedAt = save.touchedAt;
  return { config, savedKey };
}
