// Secrets shown as "[REDACTED]" in the form and in the raw text until the
// user reveals them. The mask is only ever a view: a text edited while masked
// gets the real values back before anything is kept, so a save never sends
// the mask in place of a secret.
import { isSensitivePath } from './sensitive-path';
import { isJsonObject, pathKey, type JsonPath } from './json-path';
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

/**
 * `edited` with every mask put back to the real text it stands for. A list's
 * items are matched with the real items they were cut from, so a list
 * reordered in the raw text gets each secret back in its own item, never
 * another item's; an item with no clear counterpart keeps its masks (and a
 * save refuses to send them).
 */
export function unmaskDocument(edited: unknown, real: unknown): unknown {
  if (Array.isArray(edited)) {
    const counterparts = listCounterparts(edited, Array.isArray(real) ? real : []);
    return edited.map((item, index) => unmaskDocument(item, counterparts[index]));
  }
  if (isJsonObject(edited)) {
    const realMembers = isJsonObject(real) ? real : {};
    return Object.fromEntries(Object.entries(edited).map(([key, member]) =>
      [key, unmaskDocument(member, Object.hasOwn(realMembers, key) ? realMembers[key] : undefined)]));
  }
  if (edited !== REDACTED) return edited;
  return typeof real === 'string' ? real : edited;
}

/** Whether `edited` equals `real` where it does not show a mask over a text. */
function sameAsideFromMasks(edited: unknown, real: unknown): boolean {
  if (edited === REDACTED && typeof real === 'string') return true;
  if (Array.isArray(edited)) {
    return Array.isArray(real) && edited.length === real.length && edited.every((item, index) => sameAsideFromMasks(item, real[index]));
  }
  if (isJsonObject(edited)) {
    if (!isJsonObject(real)) return false;
    const keys = Object.keys(edited);
    return keys.length === Object.keys(real).length
      && keys.every((key) => Object.hasOwn(real, key) && sameAsideFromMasks(edited[key], real[key]));
  }
  return Object.is(edited, real);
}

// For each edited item, the real item it stands for: the one at its place
// when it equals it (masks aside); else the only untaken one it equals; else
// the one at its place when no other item took it (an item edited where it
// stands). An item left without one gets undefined.
function listCounterparts(edited: unknown[], real: unknown[]): unknown[] {
  const taken = new Set<number>();
  const chosen: (number | undefined)[] = edited.map((item, index) => {
    if (index >= real.length || !sameAsideFromMasks(item, real[index])) return undefined;
    taken.add(index);
    return index;
  });
  edited.forEach((item, index) => {
    if (chosen[index] !== undefined) return;
    const equal = real.flatMap((candidate, at) => (!taken.has(at) && sameAsideFromMasks(item, candidate) ? [at] : []));
    if (equal.length !== 1) return;
    taken.add(equal[0]);
    chosen[index] = equal[0];
  });
  edited.forEach((_, index) => {
    if (chosen[index] !== undefined || index >= real.length || taken.has(index)) return;
    taken.add(index);
    chosen[index] = index;
  });
  return chosen.map((at) => (at === undefined ? undefined : real[at]));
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
