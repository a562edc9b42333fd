// Which configuration values are secrets: a path that names one (joined with
// ".", lower-cased) or a UI hint that marks it. Counting fields such as
// "maxTokens" match too; showing a harmless number masked until revealed is
// the cheaper mistake.
import { hintFor, type UiHints } from './ui-hints';
import type { JsonPath } from './json-path';

const SECRET_WORDS = [
  'password', 'token', 'secret', 'apikey', 'api_key', 'accesstoken', 'access_token',
  'refreshtoken', 'refresh_token', 'privatekey', 'private_key', 'credential', 'auth',
] as const;

export function isSensitivePath(path: JsonPath, hints: UiHints = {}): boolean {
  if (hintFor(hints, path)?.sensitive === true) return true;
  const joined = path.join('.').toLowerCase();
  return SECRET_WORDS.some((word) => joined.includes(word));
}
