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
 * `edited` with every mask put back to the real text it stands for. `shown`
 * is the masked document the user edited (`real` as it was shown). A mask is
 * put back only where the entry it stands in is the same entry beyond doubt:
 * an object member under the same key; a list item equal to the one shown,
 * when the shown list holds as many of it as the edited one; or the only
 * item edited where it stands in a list of the same length. Anywhere else
 * (a renamed key, an item whose origin is ambiguous) the mask stays, and a
 * save refuses to send it.
 */
export function unmaskDocument(edited: unknown, real: unknown, shown: unknown): unknown {
  if (Array.isArray(edited)) {
    const realItems = Array.isArray(real) && Array.isArray(shown) && shown.length === real.length ? real : [];
    const counterparts = listCounterparts(edited, realItems.length > 0 ? (shown as unknown[]) : []);
    return edited.map((item, index) => {
      const at = counterparts[index];
      return at === undefined ? item : unmaskDocument(item, realItems[at], (shown as unknown[])[at]);
    });
  }
  if (isJsonObject(edited)) {
    const realMembers = isJsonObject(real) && isJsonObject(shown) ? real : {};
    const shownMembers = isJsonObject(shown) ? shown : {};
    return Object.fromEntries(Object.entries(edited).map(([key, member]) => (Object.hasOwn(realMembers, key)
      ? [key, unmaskDocument(member, realMembers[key], shownMembers[key])]
      : [key, member])));
  }
  if (edited !== REDACTED || shown !== REDACTED) return edited;
  return typeof real === 'string' ? real : edited;
}

/** How many values of `document` are the mask text. */
export function countMasks(document: unknown): number {
  if (document === REDACTED) return 1;
  const members = Array.isArray(document) ? document : isJsonObject(document) ? Object.values(document) : [];
  return members.reduce((sum: number, member) => sum + countMasks(member), 0);
}

// A value's text with object members in key order, so that two equal values
// compare equal however their members were ordered.
function canonicalText(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalText).join(',')}]`;
  if (isJsonObject(value)) {
    return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${canonicalText(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'undefined';
}

// For each edited item, the index of the shown item it stands for, or
// undefined. Items equal to shown ones pair in order, but only when the
// shown list holds exactly as many of that value (one of two equal items
// removed leaves no way to tell which). Of the rest, a single item edited
// at its own place in a list of unchanged length pairs with the item shown
// there; two or more edited items could have been swapped, so none pairs.
function listCounterparts(edited: unknown[], shown: unknown[]): (number | undefined)[] {
  const shownTexts = shown.map(canonicalText);
  const editedTexts = edited.map(canonicalText);
  const chosen: (number | undefined)[] = edited.map(() => undefined);
  const taken = new Set<number>();
  for (const text of new Set(editedTexts)) {
    const mine = editedTexts.flatMap((other, at) => (other === text ? [at] : []));
    const theirs = shownTexts.flatMap((other, at) => (other === text ? [at] : []));
    if (mine.length !== theirs.length) continue;
    mine.forEach((at, nth) => {
      chosen[at] = theirs[nth];
      taken.add(theirs[nth]!);
    });
  }
  const leftEdited = edited.flatMap((_, at) => (chosen[at] === undefined ? [at] : []));
  const leftShown = shown.flatMap((_, at) => (taken.has(at) ? [] : [at]));
  if (edited.length === shown.length && leftEdited.length === 1 && leftShown.length === 1 && leftEdited[0] === leftShown[0]) {
    chosen[leftEdited[0]!] = leftShown[0];
  }
  return chosen;
}

/** The paths of `document` that hold the mask text. */
export function maskTextPaths(document: unknown, path: JsonPath = []): JsonPath[] {
  if (document === REDACTED) return [path];
  const members: [string | number, unknown][] = Array.isArray(document)
    ? document.map((item, index) => [index, item])
    : isJsonObject(document) ? Object.entries(document) : [];
  return members.flatMap(([step, member]) => maskTextPaths(member, [...path, step]));
}

/**
 * The first path (dotted) of `document` that holds the mask text, except
 * at `typed` (dotted paths where the user typed that text himself), or null.
 * Such a document must not be sent: the mask would replace a secret in the
 * file, or be stored under a renamed key.
 */
export function maskedSecretPath(document: unknown, typed: ReadonlySet<string> = new Set()): string | null {
  return maskTextPaths(document).map(pathKey).find((key) => !typed.has(key)) ?? null;
}
