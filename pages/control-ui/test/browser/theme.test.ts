// Theme switching in Chromium: the system preference followed while the mode
// is "system", and the view transition skipped under reduced motion and in
// the desktop client.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { attachFakeBridge, browserSuite, startPageServer } from './harness';

const { open, server } = browserSuite(() => startPageServer('embedded'));

const storedTheme = (theme: string, themeMode: string) => ({
  [`brimvale.control.settings.v1:ws://${new URL(server().origin).host}`]: JSON.stringify({ gatewayUrl: `ws://${new URL(server().origin).host}`, theme, themeMode, sessionsByGateway: {} }),
});
const shownTheme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);
type App = HTMLElement & { setTheme(family: string, context?: unknown): void; setThemeMode(mode: string): void };

// Records every value the root's class takes from now on (from the records'
// old values: one callback may see a class come and go).
const recordRootClasses = (page: Page) => page.evaluate(() => {
  const seen: string[] = ((window as unknown as { __rootClasses: string[] }).__rootClasses = []);
  new MutationObserver((records) => seen.push(...records.map((record) => record.oldValue ?? ''), document.documentElement.className))
    .observe(document.documentElement, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
});
const rootClasses = (page: Page) => page.evaluate(() => (window as unknown as { __rootClasses: string[] }).__rootClasses);

describe('themes in the browser', () => {
  it('follows the system preference in "system" mode without a reload, and no longer after choosing dark', async () => {
    const ui = await open('/', { colorScheme: 'dark', localStorage: storedTheme('knot', 'system') });
    try {
      await expect.poll(() => shownTheme(ui.page)).toBe('brimknot');
      await ui.page.emulateMedia({ colorScheme: 'light' });
      await expect.poll(() => shownTheme(ui.page)).toBe('brimknot-light');

      await ui.page.evaluate(() => document.querySelector<App>('brimvale-app')!.setThemeMode('dark'));
      await expect.poll(() => shownTheme(ui.page)).toBe('brimknot');
      await ui.page.emulateMedia({ colorScheme: 'dark' });
      await ui.page.emulateMedia({ colorScheme: 'light' });
      expect(await shownTheme(ui.page)).toBe('brimknot');
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  // The client's window paints without composited layers, where a view
  // transition blanks it for good.
  it.each([
    { reducedMotion: 'reduce' as const, desktop: false, transition: false },
    { reducedMotion: 'no-preference' as const, desktop: false, transition: true },
    { reducedMotion: 'no-preference' as const, desktop: true, transition: false },
  ])('switches with reduced motion "$reducedMotion" in the desktop client $desktop: a transition $transition', async ({ reducedMotion, desktop, transition }) => {
    const ui = await open('/', {
      colorScheme: 'dark', reducedMotion, localStorage: storedTheme('vale', 'dark'),
      beforeLoad: desktop ? (page) => attachFakeBridge(page) : undefined,
    });
    try {
      await expect.poll(() => shownTheme(ui.page)).toBe('dark');
      await recordRootClasses(ui.page);
      await ui.page.evaluate(() => document.querySelector<App>('brimvale-app')!.setTheme('dash', { pointer: { clientX: 0, clientY: 0 } }));
      await expect.poll(() => shownTheme(ui.page)).toBe('dash');
      await expect.poll(() => ui.page.evaluate(() => document.documentElement.className)).toBe('');
      expect((await rootClasses(ui.page)).includes('theme-transition')).toBe(transition);
    } finally {
      await ui.close();
    }
  });
});
