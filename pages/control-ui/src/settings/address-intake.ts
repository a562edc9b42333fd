// What the page takes from its own address at start: a gateway token (in the
// desktop window "#token=..." is how the session token arrives), a different
// gateway URL (held until the user confirms it), a session, and a password
// parameter that is only removed. Whatever was taken is cut from the address.
import { isDesktopShell } from '../desktop/bridge';
import { defaultGatewayUrl, normalisedGatewayKey } from './gateway-url';
import { DEFAULT_SESSION_KEY, nonEmptyText, type UiSettings } from './ui-settings';

export const QUERY_TOKEN_WARNING =
  '[brimvale] Auth token passed as query parameter (?token=). Use URL fragment instead: #token=<token>. Query parameters may appear in server logs.';

/** A gateway URL from the address that waits for the user's confirmation; the token that came with it. */
export interface PendingGateway {
  gatewayUrl: string;
  token: string | null;
}

export interface AddressIntake {
  /** The settings to store, or null when the address changes none. */
  settings: UiSettings | null;
  /** The session key the page shows from now on, or null when it stays. */
  sessionKey: string | null;
  pending: PendingGateway | null;
  /** The token came in the query, where server logs may keep it. */
  tokenInQuery: boolean;
  /** The address without the parameters taken, or null when nothing was removed. */
  rewrittenAddress: string | null;
}

const NOTHING_TAKEN: AddressIntake = { settings: null, sessionKey: null, pending: null, tokenInQuery: false, rewrittenAddress: null };

/** The gateway a token alone in the address is for: in the desktop window the page's own, else the stored one (null). */
export const addressTokenGateway = (href: string, basePath: string): string | null =>
  isDesktopShell() ? defaultGatewayUrl(href, basePath) : null;

/**
 * `tokenGatewayUrl` is the gateway a token without a gateway URL is for: in
 * the desktop window the page's own, since the client put it there. When the
 * stored gateway is another one, that token waits for the confirmation of
 * the page's own gateway instead of going to the stored one. Null: the stored
 * gateway's.
 */
export function takeAddressIntake(href: string, settings: UiSettings, tokenGatewayUrl: string | null = null): AddressIntake {
  const url = new URL(href);
  if (url.search === '' && url.hash === '') return NOTHING_TAKEN;
  const query = new URLSearchParams(url.search);
  const fragment = new URLSearchParams(url.hash.slice(1));
  const fromQueryFirst = (name: string) => query.get(name) ?? fragment.get(name);

  const gatewayUrl = fromQueryFirst('gatewayUrl');
  const tokenInFragment = fragment.get('token');
  const token = tokenInFragment ?? query.get('token');
  const tokenInQuery = tokenInFragment === null && token !== null;
  const session = nonEmptyText(fromQueryFirst('session'));
  const givenToken = nonEmptyText(token);
  const offeredUrl = nonEmptyText(gatewayUrl);
  const tokenForAnotherGateway =
    givenToken !== undefined && offeredUrl === undefined && tokenGatewayUrl !== null &&
    normalisedGatewayKey(tokenGatewayUrl, href) !== normalisedGatewayKey(settings.gatewayUrl, href);
  const newGatewayUrl = tokenForAnotherGateway ? tokenGatewayUrl : offeredUrl !== settings.gatewayUrl ? offeredUrl : undefined;

  let next = settings;
  let sessionKey: string | null = null;
  if (givenToken && !newGatewayUrl && givenToken !== settings.token) next = { ...next, token: givenToken };
  if (givenToken && !session && !newGatewayUrl) sessionKey = DEFAULT_SESSION_KEY;
  if (session) sessionKey = session;
  if (sessionKey) next = { ...next, sessionKey, lastActiveSessionKey: sessionKey };

  const taken = ['token', 'password', 'gatewayUrl'];
  const search = withoutParameters(url.search.slice(1), taken);
  const hash = withoutParameters(url.hash.slice(1), taken);
  const removed = search.removed || hash.removed;
  return {
    settings: next === settings ? null : next,
    sessionKey,
    pending: newGatewayUrl ? { gatewayUrl: newGatewayUrl, token: givenToken ?? null } : null,
    tokenInQuery,
    rewrittenAddress: removed
      ? `${url.pathname}${search.text ? `?${search.text}` : ''}${hash.text ? `#${hash.text}` : ''}`
      : null,
  };
}

// Drops the named parameters and keeps every other part as written, so
// the rest of the address is not re-encoded.
function withoutParameters(text: string, names: readonly string[]): { text: string; removed: boolean } {
  if (text === '') return { text, removed: false };
  const parts = text.split('&');
  const kept = parts.filter((part) => !names.includes(parameterName(part)));
  return { text: kept.join('&'), removed: kept.length !== parts.length };
}

function parameterName(part: string): string {
  const name = part.split('=', 1)[0].replaceAll('+', ' ');
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

/** The settings once the user accepts a pending gateway URL. */
export const acceptPendingGateway = (settings: UiSettings, pending: PendingGateway): UiSettings =>
  ({ ...settings, gatewayUrl: pending.gatewayUrl, token: pending.token?.trim() ?? '' });
