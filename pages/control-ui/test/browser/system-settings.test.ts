// The system settings tab in Chromium, served by the stand-in gateway, with
// the fake desktop bridge in the page: the software update card follows the
// download's channel to 100 % and installs with the client's command
// sequence, the gateway (and so the page's connection) running until the
// install command stops it.
import { describe, expect, it } from 'vitest';
import { deferred } from '../support/desktop/fake-bridge';
import { FakeSettingsFiles } from '../support/panels/system-settings/fake-settings-files';
import { attachFakeBridge, browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'system-settings-test-token';
const PANEL_COMMANDS = new Set([
  'get_config', 'get_desktop_config', 'autostart_is_enabled', 'get_exec_approvals',
  'desktop_check_for_update', 'desktop_download_update', 'desktop_install_update',
  'desktop_clear_pending_update', 'desktop_clear_downloaded_update', 'stop_gateway', 'start_service', 'plugin:process|restart',
]);

const { open } = browserSuite(() => startStandInGateway({ token: TOKEN }));

describe('the software update card', () => {
  it('shows the download reaching 100 %, then installs and restarts the client', async () => {
    const { bridge } = new FakeSettingsFiles();
    const quarterReceived = deferred();
    const finished = deferred();
    bridge
      .reply('desktop_check_for_update', { version: '0.4.0', body: '修复若干问题' })
      .handle('desktop_download_update', async ({ onEvent }) => {
        await bridge.sendToChannel(onEvent, { event: 'Started', data: { contentLength: 400 } });
        await bridge.sendToChannel(onEvent, { event: 'Progress', data: { chunkLength: 100 } });
        await quarterReceived.promise;
        await bridge.sendToChannel(onEvent, { event: 'Progress', data: { chunkLength: 300 } });
        await bridge.sendToChannel(onEvent, { event: 'Finished' });
        await finished.promise;
        return null;
      })
      .reply('desktop_install_update', null)
      .reply('plugin:process|restart', null);
    const ui = await open(`/system-settings#token=${TOKEN}`, { beforeLoad: (page) => attachFakeBridge(page, bridge) });
    try {
      const { page } = ui;
      await page.locator('.shell').waitFor({ timeout: 20_000 });
      expect(await page.locator('.shell').getAttribute('data-tab')).toBe('systemSettings');
      const card = page.locator('brimvale-system-settings .card--update');
      const message = card.locator('.update-message');

      await card.getByRole('button', { name: '检查更新' }).click();
      await expect.poll(() => message.textContent()).toBe('🎉 发现新版本 v0.4.0');
      expect(await card.locator('.update-notes').textContent()).toBe('修复若干问题');

      await card.getByRole('button', { name: '下载更新' }).click();
      const fill = card.locator('.progress-fill');
      await expect.poll(() => card.locator('.progress-text').textContent()).toBe('25%');
      expect(await message.textContent()).toBe('正在下载 v0.4.0...');
      expect(await fill.getAttribute('style')).toContain('width: 25%');
      quarterReceived.resolve(undefined);
      await expect.poll(() => card.locator('.progress-text').textContent()).toBe('100%');
      expect(await fill.getAttribute('style')).toContain('width: 100%');
      finished.resolve(undefined);

      await expect.poll(() => message.textContent()).toBe('✅ 更新已下载完成，重启后生效');
      await card.getByRole('button', { name: '重启应用' }).click();
      await expect.poll(() => bridge.commandsCalled().filter((command) => PANEL_COMMANDS.has(command))).toEqual([
        'get_config', 'get_desktop_config', 'autostart_is_enabled', 'get_exec_approvals',
        'desktop_check_for_update', 'desktop_download_update',
        'desktop_install_update', 'plugin:process|restart',
      ]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  });
});
