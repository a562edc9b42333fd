// Tabs and page addresses under a base path: which tab a path shows, and the
// address a tab is written as (its route, and the chat's session in the query).
import { normalizeRoutePath } from './base-path';
import { TABS } from './tabs';

export const DEFAULT_TAB = 'chat';
const SESSION_PARAM = 'session';
const INDEX_FILE = '/index.html';

/** The tab whose route is `path` (normalised, any case); null for no route. */
export function tabForRoute(path: string): string | null {
  const route = normalizeRoutePath(path).toLowerCase();
  return TABS.find((tab) => tab.route === route)?.id ?? null;
}

/** The tab a page path shows under `basePath`; null when no route matches. */
export function tabFromPath(pathname: string, basePath: string): string | null {
  let path = pathname;
  if (basePath !== '') {
    if (path === basePath) path = '/';
    else if (path.startsWith(`${basePath}/`)) path = path.slice(basePath.length);
  }
  path = normalizeRoutePath(path).toLowerCase();
  if (path === '/' || path.endsWith(INDEX_FILE)) return DEFAULT_TAB;
  return tabForRoute(path);
}

export function pathForTab(tab: string, basePath: string): string {
  const route = TABS.find((entry) => entry.id === tab)?.route ?? '/';
  return `${basePath}${route}`;
}

/**
 * The address that shows `tab`: its path, the session in the query on the
 * chat tab and none on any other; everything else of `href` stays.
 */
export function addressForTab(href: string, tab: string, basePath: string, sessionKey: string): string {
  const url = new URL(href);
  const path = pathForTab(tab, basePath);
  if (url.pathname !== path) url.pathname = path;
  if (tab === DEFAULT_TAB) url.searchParams.set(SESSION_PARAM, sessionKey);
  else url.searchParams.delete(SESSION_PARAM);
  return url.toString();
}

/** The non-empty `session` query parameter of an address, else null. */
export function sessionFromAddress(href: string): string | null {
  const session = new URL(href).searchParams.get(SESSION_PARAM)?.trim() ?? '';
  return session === '' ? null : session;
}

const ONBOARDING_ON = new Set(['1', 'true', 'yes', 'on']);

/** The `onboarding` query parameter, trimmed and in any case, is "1", "true", "yes" or "on". */
export function onboardingFromAddress(href: string): boolean {
  return ONBOARDING_ON.has(new URL(href).searchParams.get('onboarding')?.trim().toLowerCase() ?? '');
}
