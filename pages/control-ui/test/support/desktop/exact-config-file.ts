// brimvale.json behind the fake bridge as the client keeps it: one text in
// the client's file form with every integer exact, get_config answering that
// text as it is, and save_config applying the client's merge patch to the
// patch text the page sent. A test reads the file's text after the page
// wrote it, byte for byte, as the client would have written it.
import { FakeDesktopBridge, RawJsonAnswer } from './fake-bridge';

type Exact = null | boolean | number | bigint | string | Exact[] | { [key: string]: Exact };

const TOKEN = /"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
const INTEGER_MARK = '\u0000integer:';

const isObject = (value: unknown): value is { [key: string]: Exact } =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A JSON text's value with each integer as a BigInt, so none is rounded. */
export function parseExact(text: string): Exact {
  const marked = text.replace(TOKEN, (token) => (/^-?\d+$/.test(token) ? JSON.stringify(INTEGER_MARK + token) : token));
  return JSON.parse(marked, (_key, value: unknown) =>
    (typeof value === 'string' && value.startsWith(INTEGER_MARK) ? BigInt(value.slice(INTEGER_MARK.length)) : value)) as Exact;
}

/** The client's file form: two-space indentation, keys in ascending order, a double two as 2.0, no final line break. */
export function fileText(value: Exact, indent = ''): string {
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'number') return Number.isInteger(value) ? `${value}.0` : String(value);
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  const inner = `${indent}  `;
  const lines = Array.isArray(value)
    ? value.map((item) => `${inner}${fileText(item, inner)}`)
    : Object.keys(value).sort().map((key) => `${inner}${JSON.stringify(key)}: ${fileText(value[key]!, inner)}`);
  if (lines.length === 0) return Array.isArray(value) ? '[]' : '{}';
  return Array.isArray(value) ? `[\n${lines.join(',\n')}\n${indent}]` : `{\n${lines.join(',\n')}\n${indent}}`;
}

// The client's rule: a null removes a member only where an object stands;
// an object brought where none stands is copied whole, nulls included.
function applyMergePatch(target: Exact | undefined, patch: Exact): Exact {
  if (!isObject(target) || !isObject(patch)) return structuredClone(patch);
  const merged = { ...target };
  for (const key of Object.keys(patch).sort()) {
    if (patch[key] === null) delete merged[key];
    else merged[key] = applyMergePatch(merged[key], patch[key]!);
  }
  return merged;
}

export class ExactConfigFile {
  private document: Exact;

  constructor(readonly bridge: FakeDesktopBridge, text: string) {
    this.document = parseExact(text);
    bridge
      .handle('get_config', () => new RawJsonAnswer(this.text))
      .handle('save_config', (_args, call) => {
        const { config } = parseExact(call.argsJson) as { config: Exact };
        if (!isObject(config)) throw '配置格式无效：必须是 JSON 对象';
        this.document = applyMergePatch(this.document, config);
        return '配置已保存';
      });
  }

  /** The file's text now. */
  get text(): string {
    return fileText(this.document);
  }
}
