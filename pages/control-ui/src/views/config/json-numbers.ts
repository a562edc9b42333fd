// Numbers as the file wrote them. JSON.parse reads every number as a double,
// so writing a parsed document again would round integers above 2^53 and
// respell others ("1.50", "1e3"). The texts of such numbers are kept by
// path, and a number the user did not change is written with its own text.
import type { JsonPath } from './json-path';

/** Per path (as `numberPathKey` spells it), the text of a number that a double does not write back alike. */
export type NumberTexts = ReadonlyMap<string, string>;

export const NO_NUMBER_TEXTS: NumberTexts = new Map();

const numberPathKey = (path: JsonPath) => JSON.stringify(path);

const NUMBER = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERAL = /true|false|null/y;

/** The texts of the numbers in `text` that writing their doubles would change; none when `text` is no JSON. */
export function numberTextsOf(text: string | null): NumberTexts {
  if (text === null) return NO_NUMBER_TEXTS;
  try {
    JSON.parse(text);
  } catch {
    return NO_NUMBER_TEXTS;
  }
  // The text parses: the scan below may trust its shape.
  const found = new Map<string, string>();
  let at = 0;
  const skipSpace = () => {
    while (at < text.length && ' \t\n\r'.includes(text[at]!)) at += 1;
  };
  const readString = (): string => {
    const start = at;
    at += 1;
    while (text[at] !== '"') at += text[at] === '\\' ? 2 : 1;
    at += 1;
    return JSON.parse(text.slice(start, at)) as string;
  };
  const readMatch = (pattern: RegExp): string => {
    pattern.lastIndex = at;
    const match = pattern.exec(text)![0];
    at += match.length;
    return match;
  };
  const readValue = (path: (string | number)[]): void => {
    skipSpace();
    const first = text[at];
    if (first === '{' || first === '[') {
      const close = first === '{' ? '}' : ']';
      at += 1;
      skipSpace();
      for (let index = 0; text[at] !== close; index += 1) {
        skipSpace();
        let step: string | number = index;
        if (first === '{') {
          step = readString();
          skipSpace();
          at += 1; // ':'
        }
        readValue([...path, step]);
        skipSpace();
        if (text[at] === ',') at += 1;
        skipSpace();
      }
      at += 1;
    } else if (first === '"') {
      readString();
    } else if (first === '-' || (first !== undefined && first >= '0' && first <= '9')) {
      const written = readMatch(NUMBER);
      if (JSON.stringify(Number(written)) !== written) found.set(numberPathKey(path), written);
    } else {
      readMatch(LITERAL);
    }
  };
  readValue([]);
  return found;
}

/**
 * `value` (found at `at` in the document) as JSON text indented by two
 * spaces, like JSON.stringify, with each number in `texts` written as its
 * text while the value there is still the number that text reads as.
 */
export function jsonTextKeepingNumbers(value: unknown, texts: NumberTexts, at: JsonPath = []): string | undefined {
  if (texts.size === 0) return JSON.stringify(value, null, 2);
  const write = (node: unknown, path: (string | number)[], indent: string): string | undefined => {
    if (typeof node === 'number') {
      const own = texts.get(numberPathKey(path));
      return own !== undefined && Number(own) === node ? own : JSON.stringify(node);
    }
    if (node === null || typeof node !== 'object') return JSON.stringify(node);
    const inner = `${indent}  `;
    if (Array.isArray(node)) {
      if (node.length === 0) return '[]';
      const items = node.map((item, index) => `${inner}${write(item, [...path, index], inner) ?? 'null'}`);
      return `[\n${items.join(',\n')}\n${indent}]`;
    }
    const members = Object.entries(node).flatMap(([key, member]) => {
      const written = write(member, [...path, key], inner);
      return written === undefined ? [] : [`${inner}${JSON.stringify(key)}: ${written}`];
    });
    return members.length === 0 ? '{}' : `{\n${members.join(',\n')}\n${indent}}`;
  };
  return write(value, [...at], '');
}
