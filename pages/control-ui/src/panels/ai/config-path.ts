// Reading a place of the configuration document leniently.
import { isPlainObject } from '../../settings/browser-storage';

/** The value at `path`, or undefined where a step is missing or not an object. */
export const valueAt = (document: unknown, path: readonly string[]): unknown =>
  path.reduce<unknown>((value, key) => (isPlainObject(value) ? value[key] : undefined), document);
