// What the shell takes from every configuration snapshot for the tab.
import { valueAt } from './config-path';
import { HOSTED_REF_PREFIX } from './model-ref';

export interface SnapshotModels {
  /** `agents.defaults.model.primary`, or an empty text. */
  currentPrimaryModel: string;
  /** The hosted model id when the primary model is a hosted one, else an empty text. */
  selectedModel: string;
}

export function snapshotModels(config: unknown): SnapshotModels {
  const stored = valueAt(config, ['agents', 'defaults', 'model', 'primary']);
  const primary = typeof stored === 'string' ? stored : '';
  return {
    currentPrimaryModel: primary,
    selectedModel: primary.startsWith(HOSTED_REF_PREFIX) ? primary.slice(HOSTED_REF_PREFIX.length) : '',
  };
}
