// The gateway's HTTP side of the Nostr profile editor, under any base path:
//
//   PUT  …/api/channels/nostr/<accountId>/profile          body: the profile; stores it
//   POST …/api/channels/nostr/<accountId>/profile/import   the profile found on the relays
//
// Only loopback callers with the gateway's token (or password) as a bearer
// credential are answered; a JSON body needs a CORS preflight this server
// never grants, so other origins' pages cannot send one either.

import { isPlainObject } from './common.mjs';
import { sameSecret } from './connect-auth.mjs';

export const MAX_PROFILE_BODY = 16 * 1024;
const ROUTE = /\/api\/channels\/nostr\/([A-Za-z0-9_-]{1,64})\/profile(\/import)?$/;
const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);
const FIELDS = { name: 256, displayName: 256, about: 2000, picture: 1000, banner: 1000, website: 1000, nip05: 256, lud16: 256 };
const URL_FIELDS = ['picture', 'banner', 'website'];

export function nostrProfileRoute(urlPath) {
  const match = ROUTE.exec(urlPath);
  return match ? { accountId: match[1], action: match[2] ? 'import' : 'save' } : null;
}

function authorised(headers, auth) {
  const secrets = [auth.token, auth.password].filter((secret) => secret !== '');
  if (secrets.length === 0) return true;
  const bearer = /^Bearer (.+)$/.exec(headers.authorization ?? '')?.[1]?.trim() ?? '';
  return secrets.some((secret) => sameSecret(bearer, secret));
}

// A profile of known text members only; URLs must be https.
function readProfile(body) {
  let value;
  try {
    value = JSON.parse(body);
  } catch {
    return { error: 'body must be JSON' };
  }
  if (!isPlainObject(value)) return { error: 'profile must be an object' };
  const profile = {};
  for (const [key, member] of Object.entries(value)) {
    if (!Object.hasOwn(FIELDS, key)) return { error: `unknown profile field: ${key}` };
    if (typeof member !== 'string' || member.length > FIELDS[key]) return { error: `${key} must be a text of at most ${FIELDS[key]} characters` };
    if (member !== '' && URL_FIELDS.includes(key) && !/^https:\/\/[^\s]+$/.test(member)) return { error: `${key} must be an https URL` };
    if (member !== '') profile[key] = member;
  }
  return { profile };
}

/** Answers one request: { status, body }. `profiles` is the channels module's store. */
export function answerNostrProfile({ route, method, headers, remoteAddress, body, auth, profiles }) {
  if (!LOOPBACK.has(remoteAddress)) return { status: 403, body: { ok: false, error: 'loopback only' } };
  if (!authorised(headers, auth)) return { status: 401, body: { ok: false, error: 'unauthorized' } };
  const wanted = route.action === 'save' ? 'PUT' : 'POST';
  if (method !== wanted) return { status: 405, body: { ok: false, error: `use ${wanted}` } };
  if (!profiles?.has(route.accountId)) return { status: 404, body: { ok: false, error: `unknown nostr account: ${route.accountId}` } };
  if (route.action === 'import') return { status: 200, body: { ok: true, imported: profiles.relayProfile(), saved: false } };
  const read = readProfile(body);
  if (read.error) return { status: 400, body: { ok: false, error: read.error } };
  profiles.set(route.accountId, read.profile);
  return { status: 200, body: { ok: true, persisted: true, profile: read.profile } };
}
