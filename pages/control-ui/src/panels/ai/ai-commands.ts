// The native commands of the AI model panels, one typed function each, and
// the records they answer. Every call goes through the desktop bridge; a
// failure rejects with the command's error text.
import { desktopInvoke } from '../../desktop/bridge';
import { pageWriteQueue } from '../system-settings/write-queue';

export interface SuggestedModel {
  id: string;
  name: string;
  description: string | null;
  context_window: number | null;
  max_tokens: number | null;
  recommended: boolean;
}

export interface ProviderPreset {
  id: string;
  name: string;
  icon: string;
  default_base_url: string | null;
  api_type: string;
  suggested_models: SuggestedModel[];
  requires_api_key: boolean;
  docs_url: string | null;
}

export interface ModelCost {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
}

export interface ConfiguredModel {
  full_id: string;
  id: string;
  name: string;
  api_type: string | null;
  input: string[];
  context_window: number | null;
  max_tokens: number | null;
  reasoning: boolean | null;
  cost: ModelCost | null;
  is_primary: boolean;
}

export interface ConfiguredProvider {
  name: string;
  base_url: string;
  api_type: string | null;
  api_key_masked: string | null;
  has_api_key: boolean;
  models: ConfiguredModel[];
}

export interface AiConfigOverview {
  primary_model: string | null;
  configured_providers: ConfiguredProvider[];
  available_models: string[];
}

/** One model as `save_provider` takes it; absent members are left out. */
export interface ModelConfig {
  id: string;
  name: string;
  api?: string;
  input?: string[];
  contextWindow?: number;
  maxTokens?: number;
  reasoning?: boolean;
  cost?: ModelCost;
}

export interface SaveProviderArgs {
  providerName: string;
  baseUrl: string;
  /** Null keeps the stored key. */
  apiKey: string | null;
  apiType: string;
  models: ModelConfig[];
}

export interface AiTestResult {
  success: boolean;
  error?: string | null;
  latency_ms?: number | null;
}

export const getOfficialProviders = () => desktopInvoke<ProviderPreset[]>('get_official_providers');
export const getAiConfig = () => desktopInvoke<AiConfigOverview>('get_ai_config');
// The client changes brimvale.json for these: they wait in the page's write
// queue, so a settings save that writes back a document read before them
// cannot undo them.
export const saveProvider = (args: SaveProviderArgs) =>
  pageWriteQueue.run(() => desktopInvoke<string>('save_provider', { ...args }));
export const deleteProvider = (providerName: string) =>
  pageWriteQueue.run(() => desktopInvoke<string>('delete_provider', { providerName }));
export const switchModel = (modelId: string) => pageWriteQueue.run(() => desktopInvoke<string>('switch_model', { modelId }));
// brimvale.json as a whole, shared with the system settings panel.
export { getConfig, saveConfig } from '../system-settings/native-commands';

/** `model` is a model reference; without one the client probes the configured primary model. */
export const testAiConnection = (provider: string, model?: string) =>
  desktopInvoke<AiTestResult>('test_ai_connection', model === undefined ? { provider } : { provider, model });
