// What the shell takes from every configuration snapshot for the AI model tab.
import { isPlainObject } from '../../settings/browser-storage';
import { memberAt } from '../system-settings/json-members';
import { HOSTED_REF_PREFIX } from './model-ref';

export interface SnapshotModels {
  /** `agents.defaults.model.primary`, or an empty text. */
  currentPrimaryModel: string;
  /** The hosted model id when the primary model is a hosted one, else an empty text. */
  darazorSelectedModel: string;
}

// The configuration a snapshot of "config.get" carries: its object, else its raw JSON text.
function configOfSnapshot(snapshot: unknown): unknown {
  if (!isPlainObject(snapshot)) return undefined;
  if (isPlainObject(snapshot.config)) return snapshot.config;
  if (typeof snapshot.raw !== 'string') return undefined;
  try {
    return JSON.parse(snapshot.raw);
  } catch {
    return undefined;
  }
}

export function snapshotModels(snapshot: unknown): SnapshotModels {
  const stored = memberAt(configOfSnapshot(snapshot), ['agents', 'defaults', 'model', 'primary']);
  const primary = typeof stored === 'string' ? stored : '';
  return {
    currentPrimaryModel: primary,
    darazorSelectedModel: primary.startsWith(HOSTED_REF_PREFIX) ? primary.slice(HOSTED_REF_PREFIX.length) : '',
  };
}
