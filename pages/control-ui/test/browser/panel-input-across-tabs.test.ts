// A desktop panel's unsaved input in Chromium, across a look at the chat
// tab: what was typed shows again on the way back (a bot token, an API key,
// a name), kept in the page's memory only, never in its storage, and the
// panel's save still sends it.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { FakeSettingsFiles } from '../support/panels/system-settings/fake-settings-files';
import { configuredModel, configuredProvider, overview } from '../support/panels/ai/test-fixtures';
import { attachFakeBridge, browserSuite, readStorage } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'panel-input-token';
const SECRET = '123456:telegram-typed-secret';
const { open } = browserSuite(() => startStandInGateway({ token: TOKEN }));

function bridgeForEveryPanel(): FakeDesktopBridge {
  const { bridge } = new FakeSettingsFiles();
  return bridge
    .reply('get_channels_config', [{ id: 'telegram', channel_type: 'telegram', enabled: true, config: { botToken: 'bot-stored' } }])
    .reply('list_pairing_requests', [])
    .reply('save_channel_config', 'telegram 配置已保存')
    .reply('get_official_providers', [])
    .reply('get_ai_config', overview([configuredProvider('acme', [configuredModel('acme', 'm1')], { has_api_key: true, api_key_masked: '****' })]));
}

interface Case {
  tab: string;
  /** Opens the panel's input and returns it. */
  input: (page: Page) => Promise<ReturnType<Page['locator']>>;
}

const CASES: Case[] = [
  {
    tab: 'messages',
    input: async (page) => page.locator('brimvale-config-channels .field[data-key="botToken"] input'),
  },
  {
    tab: 'systemSettings',
    input: async (page) => page.locator('brimvale-system-settings .field--botName input'),
  },
  {
    tab: 'darazor',
    input: async (page) => {
      const panel = page.locator('brimvale-custom-providers');
      await page.locator('.darazor-tab').waitFor();
      if (!(await panel.isVisible())) await page.locator('.darazor-tab').getByRole('tab', { name: /自定义接入/ }).click();
      const apiKey = panel.locator('input[name="apiKey"]');
      if (await apiKey.count() === 0) {
        await panel.locator('[data-provider="acme"] .darazor-custom-card-header').click();
        await panel.getByRole('button', { name: '编辑供应商' }).click();
      }
      return apiKey;
    },
  },
];

describe('a desktop panel\'s typed input across a look at another tab', () => {
  it.each(CASES)('$tab keeps it in memory only', async ({ tab, input }) => {
    const bridge = bridgeForEveryPanel();
    const ui = await open(`/chat#token=${TOKEN}`, { beforeLoad: (page) => attachFakeBridge(page, bridge) });
    try {
      const { page } = ui;
      await page.locator(`.nav-item[data-tab="${tab}"]`).click();
      await (await input(page)).fill(SECRET);

      await page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(() => page.locator('.shell').getAttribute('data-tab')).toBe('chat');
      await page.locator(`.nav-item[data-tab="${tab}"]`).click();
      await expect.poll(async () => (await input(page)).inputValue()).toBe(SECRET);

      const stored = JSON.stringify([await readStorage(page, 'localStorage'), await readStorage(page, 'sessionStorage')]);
      expect(stored).not.toContain(SECRET);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 60_000);

  it('the channel editor\'s save sends the token typed before the look', async () => {
    const bridge = bridgeForEveryPanel();
    const ui = await open(`/messages#token=${TOKEN}`, { beforeLoad: (page) => attachFakeBridge(page, bridge) });
    try {
      const { page } = ui;
      const editor = page.locator('brimvale-config-channels');
      await editor.locator('.field[data-key="botToken"] input').fill(SECRET);
      await page.locator('.nav-item[data-tab="chat"]').click();
      await page.locator('.nav-item[data-tab="messages"]').click();
      await editor.locator('[data-action="save"]').click();
      await expect.poll(() => bridge.callsOf('save_channel_config')).toEqual([{
        channel: { id: 'telegram', channel_type: 'telegram', enabled: true, config: { botToken: SECRET, userId: '' } },
      }]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
