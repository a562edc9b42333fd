// Modals in Chromium against the stand-in gateway, with the keyboard: the
// approval overlay stands over the view in both colour modes and holds the
// focus until it is answered; the command palette keeps its selection in
// sight and closes on Escape from anywhere in it; a confirmation, the device
// token dialog and the gateway URL confirmation keep Tab and Shift+Tab inside
// themselves; each gives the focus back when it closes.
// Pictures of the overlay and the palette go to the build folder.
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { serveAssetHelper } from '../../../../tests/pages/browser/harness.mjs';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'modals-token';
const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const picture = (page: Page, name: string) => page.screenshot({ path: join(dirname(serveAssetHelper), 'shots', `${name}.png`) });

/** Whether the focused element lies inside `selector`. */
const focusInside = (page: Page, selector: string) =>
  page.evaluate((within) => {
    const container = document.querySelector(within);
    return container !== null && container.contains(document.activeElement);
  }, selector);

/** Presses Tab `count` times (Shift+Tab when `back`), answering whether the focus stayed inside `selector` each time. */
async function tabsStayInside(page: Page, selector: string, count: number, back = false): Promise<boolean[]> {
  const stayed: boolean[] = [];
  for (let i = 0; i < count; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    stayed.push(await focusInside(page, selector));
  }
  return stayed;
}

/** Tab, then Shift+Tab, `count` times each: whether the focus stayed inside `selector` after every press. */
async function tabsBothWaysStayInside(page: Page, selector: string, count: number): Promise<boolean[]> {
  return [...await tabsStayInside(page, selector, count), ...await tabsStayInside(page, selector, count, true)];
}

async function openConnected(address: string, colorScheme: 'light' | 'dark' = 'dark') {
  const ui = await open(`${address}#token=${TOKEN}`, { colorScheme });
  await ui.page.locator('.shell').waitFor({ timeout: 20_000 });
  return ui;
}

describe('the approval overlay', () => {
  it.each(['light', 'dark'] as const)('stands over the chat in %s mode, holds the keyboard until answered, then gives it back', async (mode) => {
    const ui = await openConnected('/chat', mode);
    try {
      const { page } = ui;
      const composer = page.locator('.chat-composer__input');
      await composer.click();
      const now = Date.now();
      const id = `approval-${mode}`;
      await gateway().control('POST', '/events', {
        event: 'exec.approval.requested',
        payload: {
          id, createdAtMs: now, expiresAtMs: now + 10 * 60_000,
          request: { command: 'rm -rf build && make all', cwd: '/srv/app', host: 'gateway', agentId: 'main', sessionKey: 'agent:main:main', security: 'allowlist', ask: 'on-miss' },
        },
      });
      const card = page.locator('.approval-card');
      await card.waitFor();
      await expect.poll(() => focusInside(page, '.approval-card')).toBe(true);

      // Every point of the window, the top bar and the chat included, belongs to the overlay.
      const viewport = page.viewportSize()!;
      const covered = await page.evaluate(({ width, height }) => [[10, 10], [width / 2, 20], [width / 2, height / 2], [width - 10, height - 10]]
        .map(([x, y]) => document.elementFromPoint(x, y)?.closest('.approval-overlay') !== null), viewport);
      expect(covered).toEqual([true, true, true, true]);
      const box = (await card.boundingBox())!;
      expect(box.y).toBeGreaterThanOrEqual(0);
      expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
      // The card is painted in the mode's own colours.
      const colours = await page.evaluate(() => {
        const cardStyle = getComputedStyle(document.querySelector('.approval-card')!);
        const probe = document.createElement('div');
        probe.style.background = 'var(--bg-elevated)';
        probe.style.color = 'var(--text)';
        document.body.append(probe);
        const theme = getComputedStyle(probe);
        const expected = { background: theme.backgroundColor, text: theme.color };
        probe.remove();
        return { background: cardStyle.backgroundColor, text: cardStyle.color, expected, mode: document.documentElement.dataset.themeMode };
      });
      expect(colours.mode).toBe(mode);
      expect({ background: colours.background, text: colours.text }).toEqual(colours.expected);
      await picture(page, `approval-overlay-${mode}`);

      expect(await tabsBothWaysStayInside(page, '.approval-card', 5)).toEqual(Array(10).fill(true));
      // Escape does not answer it; a click on the page behind does not reach it.
      await page.keyboard.press('Escape');
      await page.mouse.click(viewport.width / 2, 20);
      expect(await card.count()).toBe(1);
      expect(await focusInside(page, '.approval-card')).toBe(true);

      await page.locator('.approval-card [data-decision="deny"]').click();
      await expect.poll(() => card.count()).toBe(0);
      expect(await gateway().requestsOf('exec.approval.resolve')).toContainEqual({ id, decision: 'deny' });
      await expect.poll(() => composer.evaluate((element) => element === document.activeElement)).toBe(true);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });
});

describe('the command palette', () => {
  it('keeps the selected entry in sight, keeps Tab inside, and closes on Escape after a click in its list', async () => {
    const ui = await openConnected('/chat');
    try {
      const { page } = ui;
      const composer = page.locator('.chat-composer__input');
      await composer.click();
      await page.keyboard.press('Control+k');
      await expect.poll(() => focusInside(page, '.palette')).toBe(true);
      const list = page.locator('.palette__list');
      const selected = page.locator('.palette__entry--selected');
      for (let i = 0; i < 19; i += 1) {
        await page.keyboard.press('ArrowDown');
        const [entry, box] = [(await selected.boundingBox())!, (await list.boundingBox())!];
        expect({ step: i + 1, top: entry.y >= box.y - 0.5, bottom: entry.y + entry.height <= box.y + box.height + 0.5 })
          .toEqual({ step: i + 1, top: true, bottom: true });
      }
      // The selection stands out from the entries beside it.
      const backgrounds = await page.evaluate(() => [...document.querySelectorAll('.palette__entry')]
        .map((entry) => `${getComputedStyle(entry).backgroundColor} ${getComputedStyle(entry).boxShadow}`));
      expect(new Set(backgrounds).size).toBe(2);
      await picture(page, 'palette-selection');

      expect(await tabsBothWaysStayInside(page, '.palette', 3)).toEqual(Array(6).fill(true));

      await page.locator('.palette__category').first().click();
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.palette').count()).toBe(0);
      await expect.poll(() => composer.evaluate((element) => element === document.activeElement)).toBe(true);
    } finally {
      await ui.close();
    }
  });
});

describe('a confirmation', () => {
  it('keeps Tab and Shift+Tab inside itself and gives the focus back to its button on Escape', async () => {
    await gateway().control('POST', '/fixtures/sessions', {
      sessions: [{ key: 'agent:main:main', updatedAt: Date.now() }, { key: 'agent:main:a', updatedAt: Date.now() - 1000 }],
    });
    const ui = await openConnected('/sessions');
    try {
      const { page } = ui;
      await page.getByLabel('Select agent:main:a').check({ timeout: 20_000 });
      const remove = page.locator('[data-action="delete"]');
      await remove.focus();
      await page.keyboard.press('Enter');
      const dialog = '.sessions-confirmation';
      await expect.poll(() => focusInside(page, dialog)).toBe(true);
      expect(await tabsBothWaysStayInside(page, dialog, 4)).toEqual(Array(8).fill(true));
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator(dialog).count()).toBe(0);
      await expect.poll(() => remove.evaluate((element) => element === document.activeElement)).toBe(true);
      expect(await gateway().requestsOf('sessions.delete')).toEqual([]);
    } finally {
      await ui.close();
    }
  });
});

describe('the other modals', () => {
  it('the device token dialog keeps Tab inside and gives the focus back to the rotate button when closed', async () => {
    const ui = await openConnected('/nodes');
    try {
      const { page } = ui;
      const rotate = page.locator('.nodes__token[data-role="operator"] [data-action="rotate"]').first();
      await rotate.focus({ timeout: 20_000 });
      await page.keyboard.press('Enter');
      const dialog = '.nodes__issued-token';
      await expect.poll(() => focusInside(page, dialog)).toBe(true);
      expect(await tabsBothWaysStayInside(page, dialog, 4)).toEqual(Array(8).fill(true));
      await page.locator(`${dialog} [data-action="close-token"]`).click();
      await expect.poll(() => page.locator(dialog).count()).toBe(0);
      await expect.poll(() => rotate.evaluate((element) => element === document.activeElement)).toBe(true);
    } finally {
      await ui.close();
    }
  });

  it('the gateway URL confirmation keeps Tab inside over the log-in gate', async () => {
    const ui = await open('/?gatewayUrl=ws%3A%2F%2F10.1.2.3%3A4');
    try {
      const { page } = ui;
      const dialog = '.gateway-url-confirmation';
      await expect.poll(() => focusInside(page, dialog), { timeout: 20_000 }).toBe(true);
      expect(await tabsBothWaysStayInside(page, dialog, 4)).toEqual(Array(8).fill(true));
    } finally {
      await ui.close();
    }
  });
});

