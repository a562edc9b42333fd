// The hosted service's part of `brimvale.json`: the provider `darazor` and
// its entries under `agents.defaults`. `withHostedConfig` builds the changed
// document; the save sends only what differs from the stored one.
import { memberAt, objectOr, withMemberSet, type JsonObject } from '../system-settings/json-members';
import { hostedModelEntry, type HostedModelOption } from './hosted-model-option';
import { HOSTED_PROVIDER, HOSTED_REF_PREFIX, hostedModelRef } from './model-ref';

const PROVIDERS = ['models', 'providers'];
const DEFAULTS = ['agents', 'defaults'];
const AVAILABLE_MODELS = [...DEFAULTS, 'models'];

/** `models.providers.darazor` when it is an object, else an empty one. */
export const storedHostedProvider = (config: unknown): JsonObject => objectOr(memberAt(config, [...PROVIDERS, HOSTED_PROVIDER]));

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
export function withHostedConfig(stored: unknown, save: HostedSave): { config: JsonObject; savedKey: unknown } {
  const provider = storedHostedProvider(stored);
  const savedKey = save.key || (provider.apiKey ?? '');
  const next: JsonObject = { ...provider, baseUrl: save.baseUrl, apiKey: savedKey };
  const available = { ...objectOr(memberAt(stored, AVAILABLE_MODELS)) };
  let config = objectOr(stored);
  if (save.option) {
    const { id } = save.option;
    const storedModels = Array.isArray(provider.models) ? provider.models : [];
    next.models = [hostedModelEntry(storedModels.find((model) => objectOr(model).id === id), save.option)];
    const chosenRef = hostedModelRef(id);
    for (const ref of Object.keys(available)) {
      if (ref.startsWith(HOSTED_REF_PREFIX) && ref !== chosenRef) available[ref] = null;
    }
    available[chosenRef] = available[chosenRef] ?? {};
    config = withMemberSet(config, [...DEFAULTS, 'model'], 'primary', chosenRef);
  }
  config = withMemberSet(config, PROVIDERS, HOSTED_PROVIDER, next);
  config = withMemberSet(config, DEFAULTS, 'models', available);
  config = withMemberSet(config, ['meta'], 'lastTouchedAt', save.touchedAt);
  return { config, savedKey };
}
