// Loading and saving the settings of the current gateway: one record per
// gateway in local storage, the token in session storage only, and the
// rewrite of records an earlier version stored.
import { TOKEN_KEY, SETTINGS_KEY, settingsKeyFor, tokenKeyFor } from './storage-keys';
import { isPlainObject, readItem, readJsonObject, removeItem, usableStorage, writeItem } from './browser-storage';
import { defaultGatewayUrl, normalisedGatewayKey } from './gateway-url';
import {
  DEFAULT_BORDER_RADIUS, DEFAULT_NAV_WIDTH, DEFAULT_SESSION_KEY, defaultSettings, isBorderRadius, isValidNavWidth,
  mergeStoredSettings, nonEmptyText, type UiSettings,
} from './ui-settings';

/** Where the settings live: the page's two storages and its own address. */
export interface SettingsScope {
  local: Storage | null;
  session: Storage | null;
  pageHref: string;
  /** The control UI's base path ("" or "/ui"), part of the default gateway URL. */
  basePath: string;
}

export function browserSettingsScope(basePath: string, scope: typeof globalThis = globalThis): SettingsScope {
  return {
    local: usableStorage('localStorage', scope),
    session: usableStorage('sessionStorage', scope),
    pageHref: scope.location.href,
    basePath,
  };
}

export const MAX_REMEMBERED_GATEWAYS = 10;

type SessionsByGateway = Record<string, { sessionKey: string; lastActiveSessionKey: string }>;

export function readToken(scope: SettingsScope, gatewayUrl: string): string {
  removeItem(scope.session, TOKEN_KEY);
  return readItem(scope.session, tokenKeyFor(normalisedGatewayKey(gatewayUrl, scope.pageHref)))?.trim() ?? '';
}

export function writeToken(scope: SettingsScope, gatewayUrl: string, token: string): void {
  const key = tokenKeyFor(normalisedGatewayKey(gatewayUrl, scope.pageHref));
  const trimmed = token.trim();
  if (trimmed) writeItem(scope.session, key, trimmed);
  else removeItem(scope.session, key);
  removeItem(scope.session, TOKEN_KEY);
}

/** The settings of the gateway last used (or of the page's own gateway). */
export function loadSettings(scope: SettingsScope): UiSettings {
  const fallbackUrl = defaultGatewayUrl(scope.pageHref, scope.basePath);
  const bare = readJsonObject(scope.local, SETTINGS_KEY);
  const gatewayUrl = nonEmptyText(bare?.gatewayUrl) ?? fallbackUrl;
  const record = readJsonObject(scope.local, settingsKeyFor(normalisedGatewayKey(gatewayUrl, scope.pageHref)));
  const stored = record ?? bare;
  if (!stored) return defaultSettings(gatewayUrl, readToken(scope, gatewayUrl));

  const merged = mergeStoredSettings(stored, defaultSettings(gatewayUrl));
  Object.assign(merged, storedSessionKeys(stored, merged.gatewayUrl));
  merged.token = readToken(scope, merged.gatewayUrl);
  // Earlier layouts kept the token and the session keys in the record itself;
  // writing the record back drops them.
  const earlierLayout = ['token', 'sessionKey', 'lastActiveSessionKey'].some((name) => Object.hasOwn(stored, name))
    || !Object.hasOwn(stored, 'sessionsByGateway');
  return record && !earlierLayout ? merged : saveSettings(scope, merged);
}

function storedSessionKeys(stored: Record<string, unknown>, gatewayUrl: string) {
  const sessions = isPlainObject(stored.sessionsByGateway) ? stored.sessionsByGateway : {};
  const entry = isPlainObject(sessions[gatewayUrl]) ? sessions[gatewayUrl] : undefined;
  const source = entry ?? stored;
  const sessionKey = nonEmptyText(source.sessionKey) ?? DEFAULT_SESSION_KEY;
  return { sessionKey, lastActiveSessionKey: nonEmptyText(source.lastActiveSessionKey) ?? sessionKey };
}

/** Normalises, stores and returns the settings. */
export function saveSettings(scope: SettingsScope, settings: UiSettings): UiSettings {
  const sessionKey = nonEmptyText(settings.sessionKey) ?? DEFAULT_SESSION_KEY;
  const next: UiSettings = {
    ...settings,
    gatewayUrl: nonEmptyText(settings.gatewayUrl) ?? defaultGatewayUrl(scope.pageHref, scope.basePath),
    token: settings.token.trim(),
    sessionKey,
    lastActiveSessionKey: nonEmptyText(settings.lastActiveSessionKey) ?? sessionKey,
    navWidth: isValidNavWidth(settings.navWidth) ? settings.navWidth : DEFAULT_NAV_WIDTH,
    borderRadius: isBorderRadius(settings.borderRadius) ? settings.borderRadius : DEFAULT_BORDER_RADIUS,
  };
  writeToken(scope, next.gatewayUrl, next.token);

  const recordKey = settingsKeyFor(normalisedGatewayKey(next.gatewayUrl, scope.pageHref));
  const previous = readJsonObject(scope.local, recordKey)?.sessionsByGateway;
  const sessionsByGateway: SessionsByGateway = isPlainObject(previous) ? { ...(previous as SessionsByGateway) } : {};
  delete sessionsByGateway[next.gatewayUrl];
  sessionsByGateway[next.gatewayUrl] = { sessionKey: next.sessionKey, lastActiveSessionKey: next.lastActiveSessionKey };

  const record = {
    gatewayUrl: next.gatewayUrl,
    theme: next.theme,
    themeMode: next.themeMode,
    borderRadius: next.borderRadius,
    chatFocusMode: next.chatFocusMode,
    chatShowThinking: next.chatShowThinking,
    chatShowToolCalls: next.chatShowToolCalls,
    splitRatio: next.splitRatio,
    navCollapsed: next.navCollapsed,
    navWidth: next.navWidth,
    navGroupsCollapsed: next.navGroupsCollapsed,
    sessionsByGateway: Object.fromEntries(Object.entries(sessionsByGateway).slice(-MAX_REMEMBERED_GATEWAYS)),
    ...(next.locale ? { locale: next.locale } : {}),
  };
  writeItem(scope.local, recordKey, JSON.stringify(record));
  writeItem(scope.local, SETTINGS_KEY, JSON.stringify({ gatewayUrl: next.gatewayUrl }));
  return next;
}
