// Reading and replacing one value of a JSON document by its path. A
// replacement copies only the objects along the path, so every other branch
// keeps its identity and the editor re-renders only the section that changed.
import { isPlainObject as isJsonObject } from '../../settings/browser-storage';

export { isJsonObject };
export type JsonPath = readonly (string | number)[];
export type JsonObject = Record<string, unknown>;

export const pathKey = (path: JsonPath): string => path.join('.');

export function valueAt(root: unknown, path: JsonPath): unknown {
  let node = root;
  for (const step of path) {
    if (Array.isArray(node) && typeof step === 'number') node = node[step];
    else if (isJsonObject(node) && typeof step === 'string') node = Object.hasOwn(node, step) ? node[step] : undefined;
    else return undefined;
  }
  return node;
}

/** `root` with the value at `path` replaced (undefined removes an object member). */
export function withValueAt(root: unknown, path: JsonPath, value: unknown): unknown {
  if (path.length === 0) return value;
  const [step, ...rest] = path;
  if (typeof step === 'number') {
    const list = Array.isArray(root) ? [...root] : [];
    list[step] = withValueAt(list[step], rest, value);
    return list;
  }
  const object: JsonObject = isJsonObject(root) ? { ...root } : {};
  const next = withValueAt(object[step], rest, value);
  if (next === undefined) delete object[step];
  else object[step] = next;
  return object;
}
