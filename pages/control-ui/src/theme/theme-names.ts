// The theme model: a family and a colour mode, resolved to the name the
// stylesheet selects on through the root element's data-theme attribute.

export const THEME_FAMILIES = ['vale', 'dash', 'knot'] as const;
export type ThemeFamily = (typeof THEME_FAMILIES)[number];

export const THEME_MODES = ['system', 'light', 'dark'] as const;
export type ThemeMode = (typeof THEME_MODES)[number];
export type ColorScheme = 'light' | 'dark';

export type ResolvedTheme = 'dark' | 'light' | 'brimknot' | 'brimknot-light' | 'dash' | 'dash-light';

const RESOLVED_THEMES: Record<ThemeFamily, Record<ColorScheme, ResolvedTheme>> = {
  vale: { dark: 'dark', light: 'light' },
  knot: { dark: 'brimknot', light: 'brimknot-light' },
  dash: { dark: 'dash', light: 'dash-light' },
};

export const isThemeFamily = (value: unknown): value is ThemeFamily =>
  (THEME_FAMILIES as readonly unknown[]).includes(value);

export const isThemeMode = (value: unknown): value is ThemeMode =>
  (THEME_MODES as readonly unknown[]).includes(value);

export const resolvedThemeName = (family: ThemeFamily, scheme: ColorScheme): ResolvedTheme =>
  RESOLVED_THEMES[family][scheme];
