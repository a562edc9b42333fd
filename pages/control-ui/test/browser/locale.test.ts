// Languages in Chromium: a locale's chunk is fetched only when that locale
// is used, a key its table lacks falls back to English, and a chunk that
// fails to load leaves the page in its language.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite, startPageServer } from './harness';

const { open } = browserSuite(() => startPageServer('embedded'));

const LOCALE_CHUNK = /\/assets\/(zh-CN|zh-TW|pt-BR|de|es|ja-JP|ko|fr|tr|uk|id|pl)-[^/]*\.js$/;
const subtitle = (page: Page) => page.locator('brimvale-app main p').textContent();

// Notes the locale chunks the page requests.
const recordLocaleChunks = (requested: string[]) => (page: Page) => {
  page.on('request', (request) => {
    const match = LOCALE_CHUNK.exec(new URL(request.url()).pathname);
    if (match) requested.push(match[1]);
  });
  return Promise.resolve();
};

describe('languages in the browser', () => {
  it.each([
    { name: 'the stored locale', options: { locale: 'en-US', localStorage: { 'brimvale.i18n.locale': 'de' } }, chunk: 'de', text: 'Gateway-Dashboard' },
    { name: 'the browser language', options: { locale: 'ja' }, chunk: 'ja-JP', text: 'ゲートウェイ ダッシュボード' },
    { name: 'the English default', options: { locale: 'nl-NL' }, chunk: null, text: 'Gateway Dashboard' },
  ])('loads only the chunk of $name', async ({ options, chunk, text }) => {
    const requested: string[] = [];
    const ui = await open('/', { ...options, beforeLoad: recordLocaleChunks(requested) });
    try {
      await expect.poll(() => subtitle(ui.page)).toBe(text);
      await ui.page.waitForLoadState('networkidle');
      expect(requested).toEqual(chunk ? [chunk] : []);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it('shows English for a key the locale\'s table lacks', async () => {
    const ui = await open('/?gatewayUrl=ws%3A%2F%2F10.9.9.9%3A1', {
      localStorage: { 'brimvale.i18n.locale': 'de' },
      // A German table that holds only the dialog's buttons.
      beforeLoad: (page) => page.route(/\/assets\/de-[^/]*\.js$/, (route) => route.fulfill({
        contentType: 'text/javascript',
        body: 'export const de = { common: { confirm: "Bestätigen", cancel: "Abbrechen" } };',
      })),
    });
    try {
      await expect.poll(() => ui.page.locator('[data-action="confirm"]').textContent()).toBe('Bestätigen');
      expect(await subtitle(ui.page)).toBe('Gateway Dashboard');
      expect(await ui.page.locator('.gateway-url-confirmation h2').textContent()).toBe('Change Gateway URL');
    } finally {
      await ui.close();
    }
  });

  it('stays in English when the locale\'s chunk cannot be loaded', async () => {
    const messages: string[] = [];
    const ui = await open('/', {
      localStorage: { 'brimvale.i18n.locale': 'fr' },
      beforeLoad: async (page) => {
        page.on('console', (message) => messages.push(message.text()));
        await page.route(/\/assets\/fr-[^/]*\.js$/, (route) => route.abort());
      },
    });
    try {
      await expect.poll(() => messages.some((text) => text.startsWith('Failed to load locale: fr'))).toBe(true);
      expect(await subtitle(ui.page)).toBe('Gateway Dashboard');
      expect(await ui.page.evaluate(() => localStorage.getItem('brimvale.i18n.locale'))).toBe('fr');
    } finally {
      await ui.close();
    }
  });
});
