// What a rendered view shows a reader, and whether each text may be there in
// the current locale: a text of the locale's table (its "{name}" parts
// filled with allowed texts), a quoted text that stays the same in every
// language, data as it came (a member of the test's fixture, a JSON
// document, a list of such), or no words at all (numbers, punctuation).
//
//   const allowed = { templates: [...tableTexts(), '暂无实例。'], data: dataTexts(FIXTURE) };
//   const strays = shownTexts(container).filter((shown) => !isAllowedText(shown.text, allowed));
import { i18n } from '../../src/i18n/i18n';
import { en } from '../../src/i18n/locales/en';
import type { TranslationTable } from '../../src/i18n/translate';

export interface ShownText {
  text: string;
  /** Where it was: the element, and the attribute for an attribute's text. */
  where: string;
}

export interface AllowedTexts {
  /** Texts that may show, each "{name}" standing for any allowed text. */
  templates: readonly string[];
  /** The fixture's texts and numbers, shown as they came. */
  data: ReadonlySet<string>;
}

/** The attributes a reader meets: tooltips, placeholders, names read aloud, image descriptions. */
const READ_ATTRIBUTES = ['title', 'placeholder', 'aria-label', 'alt'] as const;
const NOT_SHOWN = new Set(['STYLE', 'SCRIPT', 'TEMPLATE']);

/** Every dotted key of a table. */
export const keysOf = (table: TranslationTable, prefix = ''): string[] =>
  Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [`${prefix}${name}`] : keysOf(value, `${prefix}${name}.`));

/** The text of every key in the current locale (English where its table has none). */
export const tableTexts = (): string[] => keysOf(en).map((key) => i18n.t(key));

/** Every text and number in a fixture, as the views show them. */
export function dataTexts(...fixtures: unknown[]): Set<string> {
  const texts = new Set<string>();
  const visit = (value: unknown): void => {
    if (typeof value === 'string') texts.add(value.trim());
    else if (typeof value === 'number' && Number.isFinite(value)) texts.add(String(value));
    else if (Array.isArray(value)) value.forEach(visit);
    else if (typeof value === 'object' && value !== null) Object.values(value).forEach(visit);
  };
  fixtures.forEach(visit);
  return texts;
}

function describeElement(element: Element): string {
  const action = element.getAttribute('data-action');
  const classes = [...element.classList].slice(0, 2).map((name) => `.${name}`).join('');
  return `${element.tagName.toLowerCase()}${action ? `[data-action=${action}]` : ''}${classes}`;
}

/** The texts under `root` (its text nodes and read attributes), leaving out the elements `skip` selects. */
export function shownTexts(root: Element, skip: string | null = null): ShownText[] {
  const found: ShownText[] = [];
  const visit = (element: Element): void => {
    if (NOT_SHOWN.has(element.tagName) || (skip !== null && element.matches(skip))) return;
    for (const attribute of READ_ATTRIBUTES) {
      const value = element.getAttribute(attribute);
      if (value !== null && value.trim() !== '') found.push({ text: value.trim(), where: `${describeElement(element)}@${attribute}` });
    }
    for (const node of element.childNodes) {
      if (node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== '') {
        found.push({ text: node.textContent!.trim(), where: describeElement(element) });
      } else if (node.nodeType === Node.ELEMENT_NODE) {
        visit(node as Element);
      }
    }
  };
  visit(root);
  return found;
}

type Segment = { literal: string } | { placeholder: true };

function segmentsOf(template: string): Segment[] {
  return template.split(/(\{\w+\})/).filter((part) => part !== '')
    .map((part) => (/^\{\w+\}$/.test(part) ? { placeholder: true } : { literal: part }));
}

// Whether `text` from `start` on is the segments from `index` on, each
// placeholder standing for a non-empty allowed text.
function matchesFrom(text: string, start: number, segments: Segment[], index: number, allowed: AllowedTexts): boolean {
  if (index === segments.length) return start === text.length;
  const segment = segments[index]!;
  if ('literal' in segment) {
    return text.startsWith(segment.literal, start) && matchesFrom(text, start + segment.literal.length, segments, index + 1, allowed);
  }
  // The placeholder ends where the next literal begins (or at the end of the text).
  const next = segments[index + 1];
  const ends = next === undefined ? [text.length]
    : 'literal' in next ? literalStarts(text, next.literal, start + 1)
    : Array.from({ length: text.length - start }, (_, offset) => start + 1 + offset);
  return ends.some((end) => isAllowedText(text.slice(start, end), allowed) && matchesFrom(text, end, segments, index + 1, allowed));
}

function literalStarts(text: string, literal: string, from: number): number[] {
  const starts: number[] = [];
  for (let at = text.indexOf(literal, from); at !== -1; at = text.indexOf(literal, at + 1)) starts.push(at);
  return starts;
}

const hasWords = (text: string) => /\p{L}/u.test(text);

// A value shown as JSON (a snapshot, a call's result, null).
function isJsonDocument(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

export function isAllowedText(raw: string, allowed: AllowedTexts): boolean {
  const text = raw.trim();
  if (!hasWords(text) || allowed.data.has(text) || isJsonDocument(text)) return true;
  for (const template of allowed.templates) {
    if (template === text) return true;
    // A template of placeholders alone would allow anything.
    if (!template.includes('{') || !hasWords(template.replace(/\{\w+\}/g, ''))) continue;
    if (matchesFrom(text, 0, segmentsOf(template), 0, allowed)) return true;
  }
  // A list of allowed texts, one a line (each line a text of its own, which
  // may hold a comma) or joined with commas.
  const lines = text.split('\n').map((line) => line.trim()).filter((line) => line !== '');
  if (lines.length > 1) return lines.every((line) => isAllowedText(line, allowed));
  const parts = text.split(', ').map((part) => part.trim()).filter((part) => part !== '');
  return parts.length > 1 && parts.every((part) => isAllowedText(part, allowed));
}
