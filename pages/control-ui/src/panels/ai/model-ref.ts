// Model references: the provider name, "/" and the model id.
import { t } from '../../i18n/i18n';

/** The hosted service's provider name in the configuration. */
export const HOSTED_PROVIDER = 'darazor';
export const HOSTED_REF_PREFIX = `${HOSTED_PROVIDER}/`;

export interface ModelRef {
  provider: string;
  modelId: string;
}

/** Splits at the first "/"; null without a provider or a model id. The model id may hold more slashes. */
export function parseModelRef(text: string | null | undefined): ModelRef | null {
  const trimmed = (text ?? '').trim();
  const slash = trimmed.indexOf('/');
  if (slash <= 0) return null;
  const provider = trimmed.slice(0, slash).trim();
  const modelId = trimmed.slice(slash + 1).trim();
  return provider && modelId ? { provider, modelId } : null;
}

/**
 * Why a provider name cannot stand before "/" in a model reference, or null
 * when it can. The native save refuses the same names with the same texts.
 */
export function providerNameProblem(name: string): string | null {
  if (name.trim() === '') return '供应商名称不能为空';
  if (name.includes('/')) return '供应商名称不能包含 "/"';
  if (name.trim() !== name) return '供应商名称首尾不能有空白字符';
  return null;
}

/**
 * Why a provider added under `name` would replace one that is there (the
 * hosted service's, which the custom panel never lists, included), or null
 * when the name is free. Editing a provider keeps its name and is not asked.
 */
export function providerNameTaken(name: string, configured: readonly { name: string }[]): string | null {
  if (name === HOSTED_PROVIDER) return t('providers.nameHosted', { name });
  if (configured.some((provider) => provider.name === name)) return t('providers.nameTaken', { name });
  return null;
}

export const hostedModelRef = (modelId: string) => `${HOSTED_REF_PREFIX}${modelId}`;
