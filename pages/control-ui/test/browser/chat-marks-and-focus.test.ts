// The chat in Chromium against the stand-in gateway, as a user with two tabs
// of the page and a keyboard uses it: marks set in one tab stay when the
// other tab marks, and after a button that takes itself away the composer
// has the focus, so what is typed next is not lost.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, threadTexts } from './chat-page';
import { settled } from './delayed-answers';

const TOKEN = 'chat-marks-focus-token';
const SESSION = 'agent:main:main';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 90_000;
const HISTORY = [
  { role: 'user', content: 'q one', timestamp: 1_767_000_000_000 },
  { role: 'assistant', content: 'a one', timestamp: 1_767_000_001_000 },
  { role: 'user', content: 'q two', timestamp: 1_767_000_002_000 },
  { role: 'assistant', content: [{ type: 'toolCall', name: 'read', arguments: { path: 'notes.md' } }, { type: 'text', text: 'a two' }], timestamp: 1_767_000_003_000 },
];
const TEXTS = ['q one', 'a one', 'q two', 'a two'];

const { seed, openChat } = chatSuite(TOKEN);

const message = (page: Page, text: string) => page.locator('.chat-msg', { has: page.locator('.chat-text', { hasText: new RegExp(`^\\s*${text}\\s*$`) }) });
const pinnedTexts = async (page: Page) => (await page.locator('.chat-pinned__item').allTextContents()).map((text) => text.replace('📌', '').trim());

async function showsChat(page: Page): Promise<void> {
  await page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
  await expect.poll(() => threadTexts(page)).toEqual(expect.arrayContaining(TEXTS.filter((text) => text !== 'a one')));
}

async function showsThread(page: Page, texts: string[]): Promise<void> {
  await page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
  await expect.poll(() => threadTexts(page)).toEqual(texts);
  await settled(page);
}

describe('two tabs of the chat', () => {
  it('keep each other\'s pins and hidden marks, through a reload of either', async () => {
    await seed({ histories: { [SESSION]: HISTORY } });
    const ui = await openChat();
    try {
      const first = ui.page;
      await expect.poll(() => threadTexts(first)).toEqual(TEXTS);
      // The second tab reads the marks now, before the first one sets any.
      const second = await first.context().newPage();
      await second.goto(first.url());
      await showsChat(second);

      await message(first, 'q one').locator('[data-action="pin"]').click();
      await message(second, 'q two').locator('[data-action="pin"]').click();
      await message(second, 'a one').locator('[data-action="hide"]').click();
      await second.locator('.chat-hide-confirm [data-action="confirm"]').click();
      // A change in the first tab after the second tab's keeps them too.
      await message(first, 'a two').locator('[data-action="pin"]').click();

      for (const page of [first, second]) {
        await page.reload();
        await showsChat(page);
        await expect.poll(() => pinnedTexts(page)).toEqual(['q one', 'q two', 'a two']);
        expect(await threadTexts(page)).toEqual(['q one', 'q two', 'a two']);
      }

      // An unpin in one tab takes out that pin only, and a change in the
      // other tab, which still shows it pinned, does not bring it back.
      await message(second, 'q one').locator('[data-action="pin"]').click();
      await message(first, 'a two').locator('[data-action="pin"]').click();
      await first.reload();
      await showsChat(first);
      await expect.poll(() => pinnedTexts(first)).toEqual(['q two']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});

describe('two tabs of the chat and a gateway that does not echo keys', () => {
  it('take a pin off in the tab that sent the message after the other tab moved it to the gateway\'s copy: no reload brings it back', async () => {
    await seed({ echoKeys: false, histories: { [SESSION]: [] } });
    const ui = await openChat();
    try {
      const first = ui.page;
      await send(first, 'question');
      await expect.poll(() => threadTexts(first)).toEqual(['question', 'You said: question']);
      await message(first, 'question').locator('[data-action="pin"]').click();
      // The second tab's history load moves the pin to the gateway's copy.
      const second = await first.context().newPage();
      await second.goto(first.url());
      await showsThread(second, ['question', 'You said: question']);
      await expect.poll(() => pinnedTexts(second)).toEqual(['question']);

      await message(first, 'question').locator('[data-action="pin"]').click();
      await expect.poll(() => pinnedTexts(first)).toEqual([]);
      for (const page of [first, second]) {
        await page.reload();
        await showsThread(page, ['question', 'You said: question']);
        expect(await pinnedTexts(page)).toEqual([]);
      }
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});

describe('the focus after a chat button that takes itself away', () => {
  const composerFocused = (page: Page) => page.evaluate(() => document.activeElement?.classList.contains('chat-composer__input') ?? false);

  it('is in the composer after a hide (asked or not), showing the hidden messages and closing the side panel', async () => {
    await seed({ histories: { [SESSION]: HISTORY } });
    const ui = await openChat();
    try {
      const { page } = ui;
      await expect.poll(() => threadTexts(page)).toEqual(TEXTS);

      await message(page, 'a one').locator('[data-action="hide"]').click();
      await page.locator('.chat-hide-confirm input[type="checkbox"]').check();
      await page.locator('.chat-hide-confirm [data-action="confirm"]').click();
      await expect.poll(() => threadTexts(page)).toEqual(['q one', 'q two', 'a two']);
      await expect.poll(() => composerFocused(page)).toBe(true);
      // Without the question the hide is at once.
      await message(page, 'q one').locator('[data-action="hide"]').click();
      await expect.poll(() => threadTexts(page)).toEqual(['q two', 'a two']);
      await expect.poll(() => composerFocused(page)).toBe(true);

      await page.locator('.chat-toolbar button', { hasText: 'Show 2 hidden' }).click();
      await expect.poll(() => threadTexts(page)).toEqual(TEXTS);
      await expect.poll(() => composerFocused(page)).toBe(true);

      await message(page, 'a two').locator('.chat-tool').click();
      await page.locator('.chat-side__header button').click();
      await expect.poll(() => page.locator('.chat-side').count()).toBe(0);
      await expect.poll(() => composerFocused(page)).toBe(true);

      // What is typed next goes into the composer.
      await page.keyboard.type('typed on');
      expect(await page.locator('.chat-composer__input').inputValue()).toBe('typed on');
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
