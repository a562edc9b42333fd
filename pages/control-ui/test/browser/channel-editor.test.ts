// The channel editor in Chromium: the messages tab of the shell, connected to
// the stand-in gateway, with the fake desktop bridge answering the native
// commands; the editor's chunk arrives as the shell loads it.
import { describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { attachFakeBridge, browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'channel-editor-token';

const { open } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const channel = (type: string, config: Record<string, unknown> = {}, enabled = false) => ({ id: type, channel_type: type, enabled, config });

describe('the channel editor in the browser', () => {
  it('opens on the messages tab, saves a merged form, approves a pairing code, follows the WhatsApp log-in and stops polling when left', async () => {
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
    const ui = await open(`/messages#token=${TOKEN}`, {
      beforeLoad: async (page) => {
        await attachFakeBridge(page, bridge);
        await page.clock.install();
      },
    });
    try {
      const { page } = ui;
      const alerts: string[] = [];
      page.on('dialog', (dialog) => {
        alerts.push(dialog.message());
        void dialog.accept();
      });
      const editor = page.locator('.channel-editor-scroll brimvale-config-channels');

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

      // Leaving the tab stops telegram's pairing poll.
      await editor.locator('[data-channel="telegram"]').click();
      await expect.poll(() => editor.locator('.request').count()).toBe(1);
      await page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(() => editor.count()).toBe(0);
      const fetches = bridge.callsOf('list_pairing_requests').length;
      await page.clock.runFor(90_000);
      expect(bridge.callsOf('list_pairing_requests')).toHaveLength(fetches);

      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  });
});
