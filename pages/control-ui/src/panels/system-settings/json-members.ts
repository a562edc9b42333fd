// Reading and changing members of the JSON documents the panel edits
// (brimvale.json, desktop.json, exec-approvals.json), which arrive from the
// client as plain values of any shape.

export type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The value itself when it is an object, else an empty object (null, a missing file's answer, included). */
export function objectOr(value: unknown): JsonObject {
  return isJsonObject(value) ? value : {};
}

/** The member at `path`; a missing, null or non-object member on the way reads as absent. */
export function memberAt(document: unknown, path: readonly string[]): unknown {
  let current: unknown = document;
  for (const key of path) {
    if (!isJsonObject(current)) return undefined;
    current = current[key];
  }
  return current;
}

/**
 * A copy of `document` with `member` of the object at `path` set to `value`.
 * Every member on the path that is missing, null or not an object becomes an
 * empty object; everything else stays as it was.
 */
export function withMemberSet(document: JsonObject, path: readonly string[], member: string, value: unknown): JsonObject {
  const [head, ...rest] = path;
  if (head === undefined) return { ...document, [member]: value };
  return { ...document, [head]: withMemberSet(objectOr(document[head]), rest, member, value) };
}

function sameJson(left: unknown, right: unknown): boolean {
  if (left === right) return true;
  if (Array.isArray(left) || Array.isArray(right)) {
    return Array.isArray(left) && Array.isArray(right) && left.length === right.length && left.every((item, index) => sameJson(item, right[index]));
  }
  if (!isJsonObject(left) || !isJsonObject(right)) return false;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => Object.hasOwn(right, key) && sameJson(left[key], right[key]));
}

/**
 * The merge patch that turns `before` into `after` as save_config applies
 * it: members that did not change are left out, removed ones are null. The
 * page holds numbers as doubles, so a member it never sends keeps an integer
 * above 2^53 exactly as the file wrote it; a whole document written back
 * would round it.
 */
export function mergePatchOf(before: JsonObject, after: JsonObject): JsonObject {
  const patch: JsonObject = {};
  // Defined, not assigned: a member named "__proto__" stays a member.
  const put = (key: string, value: unknown) => Object.defineProperty(patch, key, { value, enumerable: true, writable: true, configurable: true });
  for (const key of Object.keys(before)) {
    if (!Object.hasOwn(after, key)) put(key, null);
  }
  for (const [key, value] of Object.entries(after)) {
    if (!Object.hasOwn(before, key)) put(key, value);
    else if (sameJson(before[key], value)) continue;
    else if (isJsonObject(before[key]) && isJsonObject(value)) put(key, mergePatchOf(before[key] as JsonObject, value));
    else put(key, value);
  }
  return patch;
}
