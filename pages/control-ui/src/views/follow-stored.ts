// An open form when the record it edits arrives anew (changed in a list or by
// another client): each field the user has not touched shows the new stored
// value, so a save does not put back the old one; what the user typed stays.

type Fields = Record<string, unknown>;

/**
 * The form following `updated`, from the form as filled (`before`) and as
 * edited; `edited` itself when it is `before` (nothing typed: the new record
 * whole). A field absent from the result is one the record no longer has.
 */
export function formFollowingStored<T extends object>(before: T, edited: T, updated: T): T {
  if (edited === before) return updated;
  const [was, now, next] = [before as Fields, edited as Fields, updated as Fields];
  const keys = new Set([...Object.keys(was), ...Object.keys(now), ...Object.keys(next)]);
  const followed: Fields = {};
  for (const key of keys) {
    const value = now[key] === was[key] ? next[key] : now[key];
    if (value !== undefined) followed[key] = value;
  }
  return followed as T;
}
