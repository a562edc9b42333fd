// Resolving a family and mode against the system preference, and putting a
// resolved theme on the document root where the stylesheet selects on it.
import { resolvedThemeName, type ColorScheme, type ResolvedTheme, type ThemeFamily, type ThemeMode } from './theme-names';

/** The system's scheme; "dark" when media queries cannot be evaluated. */
export function systemColorScheme(scope: typeof globalThis = globalThis): ColorScheme {
  try {
    const query = scope.matchMedia?.('(prefers-color-scheme: dark)');
    return !query || query.matches ? 'dark' : 'light';
  } catch {
    return 'dark';
  }
}

export function resolveTheme(family: ThemeFamily, mode: ThemeMode, scope: typeof globalThis = globalThis): ResolvedTheme {
  return resolvedThemeName(family, mode === 'system' ? systemColorScheme(scope) : mode);
}

export function applyResolvedTheme(root: HTMLElement, name: ResolvedTheme): void {
  const scheme: ColorScheme = name.endsWith('light') ? 'light' : 'dark';
  root.dataset.theme = name;
  root.dataset.themeMode = scheme;
  root.style.colorScheme = scheme;
}
