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
