// Secrets shown as "[REDACTED]" in the form and in the raw text until the
// user reveals them. The mask is only ever a view: a text edited while masked
// gets the real values back before anything is kept, so a save never sends
// the mask in place of a secret.
import { isSensitivePath } from './sensitive-path';
import { isJsonObject, pathKey, valueAt, type JsonPath } from './json-path';
import type { UiHints } from './ui-hints';

export const REDACTED = '[REDACTED]';

export interface MaskRule {
  hints: UiHints;
  /** Paths (dotted) the user revealed; "*" reveals every secret. */
  revealed: ReadonlySet<string>;
}

export const isRevealed = (rule: MaskRule, path: JsonPath) => rule.revealed.has('*') || rule.revealed.has(pathKey(path));

/** Whether the value at `path` is shown as the mask. Only non-empty texts are secrets worth hiding. */
export const isMasked = (rule: MaskRule, path: JsonPath, value: unknown) =>
  typeof value === 'string' && value !== '' && isSensitivePath(path, rule.hints) && !isRevealed(rule, path);

export function maskDocument(value: unknown, rule: MaskRule, path: JsonPath = []): unknown {
  if (Array.isArray(value)) return value.map((item, index) => maskDocument(item, rule, [...path, index]));
  if (isJsonObject(value)) {
    return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, maskDocument(member, rule, [...path, key])]));
  }
  return isMasked(rule, path, value) ? REDACTED : value;
}

/** `edited` with every mask that stands where `real` holds a text put back to that text. */
export function unmaskDocument(edited: unknown, real: unknown, path: JsonPath = []): unknown {
  if (Array.isArray(edited)) return edited.map((item, index) => unmaskDocument(item, real, [...path, index]));
  if (isJsonObject(edited)) {
    return Object.fromEntries(Object.entries(edited).map(([key, member]) => [key, unmaskDocument(member, real, [...path, key])]));
  }
  if (edited !== REDACTED) return edited;
  const original = valueAt(real, path);
  return typeof original === 'string' ? original : edited;
}

/**
 * The first sensitive path (dotted) of `document` that holds the mask itself
 * instead of a secret, or null. Such a document must not be saved: the mask
 * would replace the real value in the file.
 */
export function maskedSecretPath(document: unknown, hints: UiHints = {}, path: JsonPath = []): string | null {
  if (document === REDACTED) return isSensitivePath(path, hints) ? pathKey(path) : null;
  const members: [string | number, unknown][] = Array.isArray(document)
    ? document.map((item, index) => [index, item])
    : isJsonObject(document) ? Object.entries(document) : [];
  for (const [step, member] of members) {
    const found = maskedSecretPath(member, hints, [...path, step]);
    if (found !== null) return found;
  }
  return null;
}
