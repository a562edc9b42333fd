// The settings record of one gateway, its defaults and the rules that decide
// whether a stored value is kept when it is loaded.
import { isThemeFamily, isThemeMode, type ThemeFamily, type ThemeMode } from '../theme/theme-names';
import { isSupportedLocale, type LocaleId } from '../i18n/locales';
import { isPlainObject } from './browser-storage';

export const BORDER_RADII = [0, 25, 50, 75, 100] as const;
export type BorderRadius = (typeof BORDER_RADII)[number];

export const DEFAULT_SESSION_KEY = 'main';
export const DEFAULT_BORDER_RADIUS: BorderRadius = 50;
export const DEFAULT_SPLIT_RATIO = 0.6;
export const SPLIT_RATIO_MIN = 0.4;
export const SPLIT_RATIO_MAX = 0.7;
export const DEFAULT_NAV_WIDTH = 220;

export interface UiSettings {
  gatewayUrl: string;
  /** Kept in session storage only, never in the stored record. */
  token: string;
  sessionKey: string;
  lastActiveSessionKey: string;
  theme: ThemeFamily;
  themeMode: ThemeMode;
  borderRadius: BorderRadius;
  chatFocusMode: boolean;
  chatShowThinking: boolean;
  chatShowToolCalls: boolean;
  splitRatio: number;
  navCollapsed: boolean;
  navWidth: number;
  navGroupsCollapsed: Record<string, boolean>;
  locale?: LocaleId;
}

export function defaultSettings(gatewayUrl: string, token = ''): UiSettings {
  return {
    gatewayUrl,
    token,
    sessionKey: DEFAULT_SESSION_KEY,
    lastActiveSessionKey: DEFAULT_SESSION_KEY,
    theme: 'vale',
    themeMode: 'system',
    borderRadius: DEFAULT_BORDER_RADIUS,
    chatFocusMode: false,
    chatShowThinking: true,
    chatShowToolCalls: true,
    splitRatio: DEFAULT_SPLIT_RATIO,
    navCollapsed: false,
    navWidth: DEFAULT_NAV_WIDTH,
    navGroupsCollapsed: {},
  };
}

export const isBorderRadius = (value: unknown): value is BorderRadius =>
  (BORDER_RADII as readonly unknown[]).includes(value);

export const isValidSplitRatio = (value: unknown): value is number =>
  typeof value === 'number' && value >= SPLIT_RATIO_MIN && value <= SPLIT_RATIO_MAX;

export const isValidNavWidth = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The trimmed text when it is a non-empty text, else undefined. */
export function nonEmptyText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

// Themes stored by earlier versions as one name. Unknown names fall through
// as a mode, which the mode check then replaces by the default.
const LEGACY_STORED_THEMES: Record<string, { family: ThemeFamily; mode: string }> = {
  system: { family: 'vale', mode: 'system' },
  light: { family: 'vale', mode: 'light' },
  dark: { family: 'vale', mode: 'dark' },
  fieldmanual: { family: 'dash', mode: 'dark' },
  'dash-light': { family: 'dash', mode: 'light' },
  brimknot: { family: 'knot', mode: 'dark' },
  'brimknot-light': { family: 'knot', mode: 'light' },
};

/** The family and mode a stored record stands for. */
export function storedThemeChoice(theme: unknown, themeMode: unknown): { theme: ThemeFamily; themeMode: ThemeMode } {
  if (isThemeFamily(theme) && isThemeMode(themeMode)) return { theme, themeMode };
  const legacy = typeof theme === 'string' && Object.hasOwn(LEGACY_STORED_THEMES, theme)
    ? LEGACY_STORED_THEMES[theme]
    : { family: 'vale' as const, mode: theme };
  return {
    theme: legacy.family,
    themeMode: isThemeMode(legacy.mode) ? legacy.mode : 'system',
  };
}

function booleanMap(value: unknown): Record<string, boolean> | undefined {
  if (!isPlainObject(value)) return undefined;
  return Object.fromEntries(Object.entries(value).filter(([, flag]) => typeof flag === 'boolean')) as Record<string, boolean>;
}

const booleanOr = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

/**
 * Merges a stored record with the defaults: every value that fails its rule
 * gives way to the default. The token and the session keys are not taken
 * from here (see settings-store).
 */
export function mergeStoredSettings(stored: Record<string, unknown>, defaults: UiSettings): UiSettings {
  const merged: UiSettings = {
    ...defaults,
    gatewayUrl: nonEmptyText(stored.gatewayUrl) ?? defaults.gatewayUrl,
    ...storedThemeChoice(stored.theme, stored.themeMode),
    borderRadius: isBorderRadius(stored.borderRadius) ? stored.borderRadius : defaults.borderRadius,
    chatFocusMode: booleanOr(stored.chatFocusMode, defaults.chatFocusMode),
    chatShowThinking: booleanOr(stored.chatShowThinking, defaults.chatShowThinking),
    chatShowToolCalls: booleanOr(stored.chatShowToolCalls, defaults.chatShowToolCalls),
    splitRatio: isValidSplitRatio(stored.splitRatio) ? stored.splitRatio : defaults.splitRatio,
    navCollapsed: booleanOr(stored.navCollapsed, defaults.navCollapsed),
    navWidth: isValidNavWidth(stored.navWidth) ? stored.navWidth : defaults.navWidth,
    navGroupsCollapsed: booleanMap(stored.navGroupsCollapsed) ?? defaults.navGroupsCollapsed,
  };
  delete merged.locale;
  if (isSupportedLocale(stored.locale)) merged.locale = stored.locale;
  return merged;
}
