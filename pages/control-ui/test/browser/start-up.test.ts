// What the page does with its address and stored settings at start, in
// Chromium under the policy the client serves its own pages with.
import { describe, expect, it } from 'vitest';
import { browserSuite, readStorage, startPageServer } from './harness';

const { open, server } = browserSuite(() => startPageServer('embedded'));

const gatewayOf = () => `ws://${new URL(server().origin).host}`;

describe('the control UI at start', () => {
  it('moves the desktop window\'s token from the fragment into session storage and out of the address', async () => {
    const ui = await open('/#token=desktop-token');
    try {
      await ui.page.waitForFunction(() => window.location.hash === '');
      expect(ui.page.url()).toBe(`${server().origin}/chat?session=main`);
      expect(await readStorage(ui.page, 'sessionStorage')).toEqual({ [`brimvale.control.token.v1:${gatewayOf()}`]: 'desktop-token' });
      const local = await readStorage(ui.page, 'localStorage');
      expect(JSON.parse(local['brimvale.control.settings.v1'])).toEqual({ gatewayUrl: gatewayOf() });
      expect(JSON.stringify(local)).not.toContain('desktop-token');
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  });

  it('asks before using a gateway URL from the address, and keeps its token only in memory', async () => {
    const ui = await open('/?gatewayUrl=ws%3A%2F%2F10.1.2.3%3A4#token=foreign-token');
    try {
      const dialog = ui.page.locator('.gateway-url-confirmation');
      await expect.poll(() => dialog.locator('code').textContent()).toBe('ws://10.1.2.3:4');
      expect(ui.page.url()).toBe(`${server().origin}/chat?session=main`);
      expect(JSON.stringify(await readStorage(ui.page, 'sessionStorage'))).not.toContain('foreign-token');
      await dialog.locator('[data-action="cancel"]').click();
      await expect.poll(() => dialog.count()).toBe(0);
      expect(JSON.stringify(await readStorage(ui.page, 'localStorage'))).not.toContain('10.1.2.3');
    } finally {
      await ui.close();
    }
  });

  it('paints the stored theme before the module runs, its inline script admitted by the served policy', async () => {
    const ui = await open('/', {
      colorScheme: 'light',
      localStorage: { [`brimvale.control.settings.v1:ws://${new URL(server().origin).host}`]: JSON.stringify({ theme: 'dash', themeMode: 'system' }) },
      // Without the main module only the pre-paint script can set the theme.
      beforeLoad: (page) => page.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort()),
      awaitApp: false,
    });
    try {
      const root = await ui.page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.themeMode]);
      expect(root).toEqual(['dash-light', 'light']);
      expect(await ui.page.evaluate(() => customElements.get('brimvale-app'))).toBeUndefined();
      expect(ui.violations).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it('paints the default theme in the system\'s light mode at a first start, before the module runs', async () => {
    const ui = await open('/', {
      colorScheme: 'light',
      beforeLoad: (page) => page.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort()),
      awaitApp: false,
    });
    try {
      const painted = await ui.page.evaluate(() => [
        document.documentElement.dataset.theme,
        getComputedStyle(document.body).backgroundColor,
      ]);
      expect(painted).toEqual(['light', 'rgb(246, 247, 251)']);
      expect(ui.violations).toEqual([]);
    } finally {
      await ui.close();
    }
  });
});
