// The page's theme state: the theme shown, the family and mode it came from,
// and the system-preference watch that lives exactly while the mode is
// "system". Plain TypeScript, so tests drive it without an element.
import { applyResolvedTheme, resolveTheme } from './apply-theme';
import { watchSystemColorScheme } from './system-scheme-watch';
import { runThemeTransition, type ThemeSwitchContext } from './theme-transition';
import type { ResolvedTheme, ThemeFamily, ThemeMode } from './theme-names';

export class ThemeController {
  /** The theme on the page; "dark" (the stylesheet's default) until the first application. */
  shown: ResolvedTheme = 'dark';
  private family: ThemeFamily = 'vale';
  private mode: ThemeMode = 'system';
  private stopWatching: (() => void) | null = null;

  constructor(private readonly scope: typeof globalThis = globalThis) {}

  /** Applies the pair at once (no transition) and starts or stops following the system. */
  apply(family: ThemeFamily, mode: ThemeMode): void {
    this.family = family;
    this.mode = mode;
    this.show();
    if (mode === 'system') this.stopWatching ??= watchSystemColorScheme(() => this.show(), this.scope);
    else this.stopWatching = this.stop();
  }

  /**
   * A switch the user asked for. `store` saves the new pair (and through the
   * settings applies it). A pair that looks the same as the page is stored
   * without a transition, so an explicit "dark" on a dark system is kept.
   */
  switchTo(family: ThemeFamily, mode: ThemeMode, store: () => void, context?: ThemeSwitchContext): void {
    if (resolveTheme(family, mode, this.scope) === this.shown) store();
    else runThemeTransition(store, context, this.scope);
  }

  dispose(): void {
    this.stopWatching = this.stop();
  }

  private show(): void {
    this.shown = resolveTheme(this.family, this.mode, this.scope);
    applyResolvedTheme(this.scope.document.documentElement, this.shown);
  }

  private stop(): null {
    this.stopWatching?.();
    return null;
  }
}
