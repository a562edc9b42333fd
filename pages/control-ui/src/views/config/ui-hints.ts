// The UI hints of config.schema: per dotted path a label, a help text, an
// order and whether the value is a secret. "*" in a hint's path stands for
// any one step (a map entry or a list item).
import { isJsonObject, type JsonPath } from './json-path';

export interface UiHint {
  label?: string;
  help?: string;
  sensitive?: boolean;
  order?: number;
  placeholder?: string;
}

export type UiHints = Record<string, UiHint>;

export function hintFor(hints: UiHints, path: JsonPath): UiHint | undefined {
  const exact = hints[path.join('.')];
  if (exact) return exact;
  for (const [pattern, hint] of Object.entries(hints)) {
    if (!pattern.includes('*')) continue;
    const steps = pattern.split('.');
    if (steps.length === path.length && steps.every((step, i) => step === '*' || step === String(path[i]))) return hint;
  }
  return undefined;
}

export function readUiHints(value: unknown): UiHints {
  if (!isJsonObject(value)) return {};
  const hints: UiHints = {};
  for (const [path, hint] of Object.entries(value)) {
    if (isJsonObject(hint)) hints[path] = hint as UiHint;
  }
  return hints;
}
