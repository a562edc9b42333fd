// The AI model tab in Chromium: the page connected to the stand-in gateway,
// the desktop bridge played by the fake bridge (a small stateful copy of the
// client's configuration commands), the hosted service's model list answered
// by the test. A provider is added from a preset, its model switched to, and
// the connection tested.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import type { ConfiguredProvider, ModelConfig, SaveProviderArgs } from '../../src/desktop/commands';
import { HOSTED_SERVICE_HOSTS, hostedModelListUrl } from '../../src/panels/ai/hosted-service';
import { configuredModel, configuredProvider, overview, preset, suggested } from '../support/panels/ai/test-fixtures';
import { attachFakeBridge, browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'ai-panels-token';
const PRESETS = [
  preset('anthropic', [suggested('claude-opus-4-5-20251101', { name: 'Claude Opus 4.5', recommended: true })], { icon: '🟣', api_type: 'anthropic-messages' }),
  preset('deepseek', [suggested('deepseek-chat', { name: 'DeepSeek V3', recommended: true }), suggested('deepseek-reasoner', { name: 'DeepSeek R1' })],
    { icon: '🔵', default_base_url: 'https://api.deepseek.test' }),
];

// What the client's commands keep in brimvale.json, reduced to what the tab reads.
function configurationCommands() {
  const providers = new Map<string, ConfiguredProvider>();
  let primary: string | null = null;
  const current = () => overview([...providers.values()].map((provider) => ({
    ...provider,
    models: provider.models.map((model) => ({ ...model, is_primary: model.full_id === primary })),
  })), primary);
  return new FakeDesktopBridge()
    .reply('get_official_providers', PRESETS)
    .handle('get_ai_config', current)
    .handle('save_provider', (args) => {
      const { providerName, baseUrl, apiKey, apiType, models } = args as unknown as SaveProviderArgs;
      providers.set(providerName, configuredProvider(providerName, models.map((model: ModelConfig) => configuredModel(providerName, model.id, { name: model.name })),
        { base_url: baseUrl, api_type: apiType, has_api_key: apiKey !== null, api_key_masked: apiKey ? '****' : null }));
      return `Provider ${providerName} 已保存`;
    })
    .handle('switch_model', ({ modelId }) => {
      primary = String(modelId);
      return `Default model: ${primary}`;
    })
    .reply('get_config', { models: { providers: { darazor: { apiKey: 'sk-hosted-0123456789' } } } })
    .handle('test_ai_connection', ({ provider, model }) => ({
      success: true, provider, model, response: 'Probe OK', error: null, latency_ms: 321,
    }));
}

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const textOf = (element: Locator) => element.evaluate((node) => node.textContent?.replace(/\s+/g, ' ').trim());

async function answerModelList(page: Page) {
  await page.route(hostedModelListUrl(HOSTED_SERVICE_HOSTS.primary), (route) => route.fulfill({
    status: 200,
    headers: { 'access-control-allow-origin': '*' },
    json: { object: 'list', data: [{ id: 'deepseek-chat' }, { id: 'qwen-max-latest' }] },
  }));
}

describe('the AI model tab in a real browser', () => {
  it('adds a provider from a preset, switches to its model and tests the connection', async () => {
    const bridge = configurationCommands();
    // The snapshot the shell loads on entering the tab names a hosted primary model.
    await gateway().control('PUT', '/scenario', {
      responses: { 'config.get': { payload: { config: { agents: { defaults: { model: { primary: 'darazor/qwen-max-latest' } } } }, hash: 'h1' } } },
    });
    const ui = await open(`/darazor#token=${TOKEN}`, {
      beforeLoad: async (page) => {
        await attachFakeBridge(page, bridge);
        await answerModelList(page);
      },
    });
    try {
      const { page } = ui;
      const tab = page.locator('.darazor-tab');
      await tab.waitFor({ timeout: 20_000 });
      // The hosted pane lists the service's models, the current one first; the custom panel loaded with the tab.
      await expect.poll(() => tab.locator('.darazor-category').allTextContents()).toEqual(['全部 (2)', 'DeepSeek (1)', '通义千问 (1)']);
      await expect.poll(() => textOf(tab.locator('.darazor-status-bar'))).toBe('当前模型: 通义千问 / Qwen Max Latest (qwen-max-latest) 测试连接');
      expect(await tab.locator('.darazor-model-card .darazor-model-id').allTextContents()).toEqual(['qwen-max-latest', 'deepseek-chat']);
      expect(bridge.commandsCalled()).toEqual(expect.arrayContaining(['get_config', 'get_official_providers', 'get_ai_config']));

      await tab.getByRole('tab', { name: /自定义接入/ }).click();
      const panel = tab.locator('brimvale-custom-providers');
      await panel.getByRole('button', { name: '添加第一个供应商' }).click();
      await panel.locator('[data-preset="deepseek"]').click();
      await expect.poll(() => panel.locator('input[name="baseUrl"]').inputValue()).toBe('https://api.deepseek.test');
      await panel.locator('input[name="apiKey"]').fill('sk-deepseek-test-key');
      await panel.getByRole('button', { name: '保存', exact: true }).click();

      const card = panel.locator('[data-provider="deepseek"]');
      await card.locator('.darazor-custom-card-header').click();
      await card.getByRole('button', { name: '切换' }).click();
      await expect.poll(() => panel.locator('.darazor-custom-error').textContent()).toBe('✓ 已切换模型，请在聊天中发送 /new 开启新会话');
      // The status bar heard primary-model-changed.
      await expect.poll(() => tab.locator('.darazor-status-model').textContent()).toBe('deepseek/deepseek-chat');

      await tab.locator('.darazor-test-button').click();
      await expect.poll(() => tab.locator('.darazor-test-result').textContent()).toBe('✓ 连接成功 — deepseek/deepseek-chat (321ms)');

      expect(bridge.callsOf('save_provider')).toEqual([{
        providerName: 'deepseek', baseUrl: 'https://api.deepseek.test', apiKey: 'sk-deepseek-test-key', apiType: 'openai-completions',
        models: [{ id: 'deepseek-chat', name: 'DeepSeek V3', contextWindow: 128000, maxTokens: 4096 }],
      }]);
      expect(bridge.callsOf('switch_model')).toEqual([{ modelId: 'deepseek/deepseek-chat' }]);
      expect(bridge.callsOf('test_ai_connection')).toEqual([{ provider: 'deepseek', model: 'deepseek/deepseek-chat' }]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('adding a custom provider under a name in use', () => {
  it.each([
    { name: 'acme', locale: 'zh-CN', refusal: '已有名为 "acme" 的供应商。请在它的卡片上编辑，或换一个名称。' },
    { name: 'darazor', locale: 'zh-CN', refusal: '"darazor" 是托管服务的供应商。请换一个名称。' },
    { name: 'acme', locale: 'en-US', refusal: 'A provider named "acme" already exists. Edit it from its card, or choose another name.' },
  ])('$name ($locale) is refused with a message naming it and nothing is written; editing it still saves', async ({ name, locale, refusal }) => {
    const bridge = configurationCommands();
    // The overview as the client answers it: the hosted provider included.
    bridge.reply('get_ai_config', overview([
      configuredProvider('darazor', [configuredModel('darazor', 'kimi-k2')]),
      configuredProvider('acme', [configuredModel('acme', 'm1', { is_primary: true }), configuredModel('acme', 'm2')], { has_api_key: true, api_key_masked: '****' }),
    ], 'acme/m1'));
    const ui = await open(`/darazor#token=${TOKEN}`, {
      locale,
      beforeLoad: async (page) => {
        await attachFakeBridge(page, bridge);
        await answerModelList(page);
      },
    });
    try {
      const { page } = ui;
      const tab = page.locator('.darazor-tab');
      await tab.waitFor({ timeout: 20_000 });
      await tab.getByRole('tab', { name: /自定义接入/ }).click();
      const panel = tab.locator('brimvale-custom-providers');
      await panel.locator('[data-provider="acme"]').waitFor();

      await panel.getByRole('button', { name: /添加供应商/ }).first().click();
      await panel.locator('[data-preset="deepseek"]').click();
      await panel.locator('input[name="providerName"]').fill(name);
      await panel.locator('input[name="apiKey"]').fill('sk-new-key');
      await panel.getByRole('button', { name: '保存', exact: true }).click();
      await expect.poll(() => textOf(panel.locator('.darazor-custom-form-error'))).toBe(refusal);
      expect(bridge.callsOf('save_provider')).toEqual([]);
      // The form stays as typed.
      expect(await panel.locator('input[name="providerName"]').inputValue()).toBe(name);

      if (name === 'acme') {
        await panel.getByRole('button', { name: '取消' }).click();
        const card = panel.locator('[data-provider="acme"]');
        await card.locator('.darazor-custom-card-header').click();
        await card.getByRole('button', { name: /编辑/ }).click();
        await panel.getByRole('button', { name: '更新' }).click();
        await expect.poll(() => bridge.callsOf('save_provider').map((call) => call.providerName)).toEqual(['acme']);
      }
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
