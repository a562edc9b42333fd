// The application shell in Chromium against the stand-in gateway: the first
// load of the desktop address, the command palette, a view chunk that fails
// to load, and onboarding.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite, type OpenOptions } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'shell-test-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

async function openConnected(address: string, options: OpenOptions = {}) {
  const ui = await open(address, options);
  await ui.page.locator('.shell').waitFor({ timeout: 20_000 });
  return ui;
}

const shownTab = (page: Page) => page.locator('.shell').getAttribute('data-tab');
const path = (page: Page) => page.url().slice(gateway().origin.length);
// The view area's element children besides the tab's header.
const viewElements = (page: Page) => page.locator('main.content > :not(.content-header)').count();

describe('the application shell in a real browser', () => {
  it('lands on the chat of the main session at the first load of the desktop address, the token gone', async () => {
    const ui = await open(`/#token=${TOKEN}`);
    try {
      await ui.page.locator('.shell').waitFor({ timeout: 20_000 });
      expect([path(ui.page), await shownTab(ui.page), await ui.page.locator('.login-gate').count()]).toEqual(['/chat?session=main', 'chat', 0]);
      expect(await ui.page.locator('dashboard-header').textContent()).toMatch(/Brimvale\s*›\s*Chat/);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it('opens the palette with Ctrl+K, filters, and switches tab with Enter; Ctrl+Shift+K does nothing', async () => {
    const ui = await openConnected(`/#token=${TOKEN}`);
    try {
      await ui.page.keyboard.press('Control+Shift+K');
      expect(await ui.page.locator('.palette').count()).toBe(0);
      await ui.page.keyboard.press('Control+k');
      await ui.page.locator('.palette__query').waitFor();
      await ui.page.keyboard.type('sessions');
      await expect.poll(() => ui.page.locator('.palette__entry--selected .palette__label').textContent()).toBe('Sessions');
      await ui.page.keyboard.press('Enter');
      await expect.poll(() => shownTab(ui.page)).toBe('sessions');
      expect([path(ui.page), await ui.page.locator('.palette').count()]).toEqual(['/sessions', 0]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it('leaves only the tab whose chunk failed empty', async () => {
    const failedChunks: string[] = [];
    const ui = await openConnected(`/#token=${TOKEN}`, {
      beforeLoad: (page) => page.route(/\/assets\/logs-[^/]*\.js$/, (route) => {
        failedChunks.push(route.request().url());
        return route.abort();
      }),
    });
    try {
      const openTab = async (tab: string) => {
        await ui.page.locator(`.nav-item[data-tab="${tab}"]`).click();
        await expect.poll(() => shownTab(ui.page)).toBe(tab);
      };
      await openTab('logs');
      await expect.poll(() => failedChunks.length).toBe(1);
      await openTab('cron');
      await expect.poll(() => viewElements(ui.page)).toBe(1);
      await openTab('logs');
      expect(await ui.page.locator('.content-header__title').textContent()).toBe('Logs');
      expect([await viewElements(ui.page), failedChunks.length]).toEqual([0, 1]);
      await openTab('sessions');
      await expect.poll(() => viewElements(ui.page)).toBe(1);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it.each([
    ['/chat?onboarding=1', 0, 1],
    ['/chat', 1, 0],
  ])('at %s shows %i sidebar(s) after the hello', async (address, sidebars, onboardingRoots) => {
    const ui = await openConnected(`${address}#token=${TOKEN}`);
    try {
      expect([await ui.page.locator('.sidebar').count(), await ui.page.locator('.shell--onboarding').count()]).toEqual([sidebars, onboardingRoots]);
    } finally {
      await ui.close();
    }
  });
});
