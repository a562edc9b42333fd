// The channel editor in Chromium with the fake desktop bridge: the element is
// bundled on its own and put on the control UI page as the client serves it
// (its Content-Security-Policy included), so the test needs no gateway.
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../../src/desktop/fake-bridge';
import { attachFakeBridge, launchBrowser, openControlUi, startPageServer } from './harness';

const EDITOR_SCRIPT = '/__test/channel-editor.js';

async function bundleChannelEditor(): Promise<string> {
  const built = await build({
    configFile: false,
    logLevel: 'silent',
    root: fileURLToPath(new URL('../..', import.meta.url)),
    build: {
      write: false,
      minify: false,
      lib: { entry: 'src/panels/channels/brimvale-config-channels.ts', formats: ['es'], fileName: 'channel-editor' },
    },
  });
  const [output] = (Array.isArray(built) ? built : [built]) as Rolldown.RolldownOutput[];
  return output.output[0].code;
}

let browser: Browser;
let server: Awaited<ReturnType<typeof startPageServer>>;
let editorCode: string;
beforeAll(async () => {
  [browser, server, editorCode] = await Promise.all([launchBrowser(), startPageServer('embedded'), bundleChannelEditor()]);
});
afterAll(async () => {
  await server?.close();
  await browser?.close();
});

const channel = (type: string, config: Record<string, unknown> = {}, enabled = false) => ({ id: type, channel_type: type, enabled, config });

async function mountEditor(page: Page) {
  await page.route(`**${EDITOR_SCRIPT}`, (route) => route.fulfill({ contentType: 'text/javascript', body: editorCode }));
  await page.clock.install();
}

describe('the channel editor in the browser', () => {
  it('saves a merged form, approves a pairing code and follows the WhatsApp log-in', async () => {
    let loggedIn = false;
    const bridge = new FakeDesktopBridge()
      .handle('get_channels_config', () => [
        channel('telegram', { botToken: 'bot-1', dmPolicy: '', fromGateway: 7 }, true),
        channel('whatsapp', {}, loggedIn),
        channel('wecom'),
      ])
      .reply('save_channel_config', 'telegram 配置已保存')
      .reply('list_pairing_requests', [{ code: 'ABCD1234', id: 'user-1', createdAt: null, meta: null }])
      .reply('approve_pairing_code', { success: true, message: 'Approved ABCD1234' })
      .reply('start_channel_login', '已启动 WhatsApp 登录终端')
      .handle('test_channel', () => ({ success: loggedIn, channel: 'whatsapp', message: 'whatsapp', error: null }));
    const ui = await openControlUi(browser, server, '/', {
      beforeLoad: async (page) => {
        await attachFakeBridge(page, bridge);
        await mountEditor(page);
      },
    });
    try {
      const { page } = ui;
      const alerts: string[] = [];
      page.on('dialog', (dialog) => {
        alerts.push(dialog.message());
        void dialog.accept();
      });
      await page.addScriptTag({ url: EDITOR_SCRIPT, type: 'module' });
      await page.evaluate(() => document.body.append(document.createElement('brimvale-config-channels')));
      const editor = page.locator('brimvale-config-channels');

      await expect.poll(() => editor.locator('.channel').allInnerTexts()).toEqual([
        expect.stringMatching(/企业微信\s*未配置/), expect.stringMatching(/WhatsApp\s*未配置/), expect.stringMatching(/Telegram\s*✓ 已配置/),
      ]);
      await expect.poll(() => editor.locator('.card-header h2').innerText()).toBe('Telegram 配置');

      // Pairing shows for telegram's default policy; a lower-case code is sent upper-cased.
      await expect.poll(() => editor.locator('.request').innerText()).toContain('ABCD1234');
      await editor.locator('.approve input').fill(' abcd1234 ');
      await editor.locator('.approve input').press('Enter');
      await expect.poll(() => editor.locator('.pairing .tone--success').innerText()).toBe('Approved ABCD1234');
      expect(bridge.callsOf('approve_pairing_code')).toEqual([{ channel: 'telegram', code: 'ABCD1234' }]);

      await editor.locator('.field[data-key="userId"] input').fill(' 42 ');
      await editor.locator('.field[data-key="groupPolicy"] select').selectOption('disabled');
      await editor.locator('[data-action="save"]').click();
      await expect.poll(() => editor.locator('.result').innerText()).toBe('配置保存成功');
      expect(bridge.callsOf('save_channel_config')).toEqual([{
        channel: { id: 'telegram', channel_type: 'telegram', enabled: true, config: { botToken: 'bot-1', fromGateway: 7, userId: '42', groupPolicy: 'disabled' } },
      }]);

      await editor.locator('[data-channel="whatsapp"]').click();
      await editor.locator('[data-action="whatsapp-login"]').click();
      await expect.poll(() => alerts).toEqual(['请在弹出的终端窗口中扫描二维码完成登录\n\n登录成功后界面会自动更新']);
      expect(await editor.locator('[data-action="whatsapp-login"]').isDisabled()).toBe(true);
      loggedIn = true;
      await page.clock.runFor(3_000);
      await expect.poll(() => editor.locator('.result').innerText()).toBe('WhatsApp 登录成功！');
      await expect.poll(() => editor.locator('[data-channel="whatsapp"]').innerText()).toContain('已配置');
      expect(await editor.locator('[data-action="whatsapp-login"]').isDisabled()).toBe(false);

      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  });
});
