import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPanelDrafts } from '../../ui/panel-drafts';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import type { AiConfigOverview } from '../../desktop/commands';
import './brimvale-custom-providers';
import type { BrimvaleCustomProviders } from './brimvale-custom-providers';
import { SWITCH_OUTCOME_MS, SWITCH_SUCCESS } from './custom-providers-controller';
import { PRIMARY_MODEL_CHANGED } from './darazor-tab-state';
import { unsavedPanels } from '../../ui/panel-unsaved';
import { configuredModel, configuredProvider, overview, preset, suggested } from '../../../test/support/panels/ai/test-fixtures';

const PRESETS = [
  preset('anthropic', [suggested('claude-opus-4-5', { name: 'Claude Opus 4.5', recommended: true })], { icon: '🟣', api_type: 'anthropic-messages' }),
  preset('ollama', [suggested('llama3', { name: 'Llama 3', context_window: 8192 }), suggested('qwen2')],
    { icon: '🟠', default_base_url: 'http://localhost:11434', requires_api_key: false, docs_url: 'https://docs.test/providers/ollama' }),
];
const HOSTED_ONLY = overview([configuredProvider('darazor', [configuredModel('darazor', 'kimi-k2', { is_primary: true })])], 'darazor/kimi-k2');
const WITH_OPENAI = overview([
  configuredProvider('darazor', [configuredModel('darazor', 'kimi-k2')]),
  configuredProvider('my-openai', [configuredModel('my-openai', 'gpt-4o-mini'), configuredModel('my-openai', 'gpt-4o', { name: 'GPT-4o', is_primary: true })],
    { has_api_key: true, api_key_masked: '****' }),
], 'my-openai/gpt-4o');

let bridge: FakeDesktopBridge;
let uninstall: () => void;
let announced: (string | null)[];
const hear = (event: Event) => announced.push((event as CustomEvent<{ modelId: string | null }>).detail.modelId);

beforeEach(() => {
  vi.useFakeTimers();
  announced = [];
  window.addEventListener(PRIMARY_MODEL_CHANGED, hear);
  bridge = new FakeDesktopBridge().reply('get_official_providers', PRESETS);
  uninstall = bridge.install();
});
afterEach(() => {
  document.body.replaceChildren();
  forgetPanelDrafts();
  window.removeEventListener(PRIMARY_MODEL_CHANGED, hear);
  uninstall();
  vi.useRealTimers();
});

async function mount(config: AiConfigOverview | (() => unknown)) {
  bridge.handle('get_ai_config', typeof config === 'function' ? config : () => config);
  const element = document.createElement('brimvale-custom-providers') as BrimvaleCustomProviders;
  document.body.append(element);
  await settle(element);
  return element;
}

async function settle(element: BrimvaleCustomProviders) {
  await vi.advanceTimersByTimeAsync(0);
  await element.updateComplete;
}

const textOf = (root: ParentNode, selector: string) => root.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
const button = (root: ParentNode, label: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('button')].find((candidate) => candidate.textContent?.trim() === label)!;

describe('brimvale-custom-providers', () => {
  it('shows the empty state when the hosted provider is the only one', async () => {
    const element = await mount(HOSTED_ONLY);
    expect(bridge.commandsCalled()).toEqual(['get_official_providers', 'get_ai_config']);
    expect(textOf(element, '.darazor-custom-overview')).toBe('当前主模型 darazor/kimi-k2 0 个供应商·1 个可用模型 添加供应商');
    expect(textOf(element, '.darazor-custom-empty')).toBe('还没有配置任何自定义 AI 供应商 添加第一个供应商');
  });

  it('a load error without an overview offers "重试"', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('get_official_providers', 'Command get_official_providers not found');
    const element = await mount(HOSTED_ONLY);
    expect([textOf(element, '.darazor-custom-header h2'), textOf(element, '.darazor-custom-header p')]).toEqual(['自定义接入', '加载失败']);
    expect(textOf(element, '.darazor-custom-error')).toBe('Command get_official_providers not found');
    expect(consoleError).toHaveBeenCalledWith('Load Data Error:', 'Command get_official_providers not found');
    bridge.reply('get_official_providers', PRESETS);
    button(element, '重试').click();
    await settle(element);
    expect(textOf(element, '.darazor-custom-empty')).toContain('还没有配置任何自定义 AI 供应商');
    consoleError.mockRestore();
  });

  it('drops a late get_ai_config answer of an older request', async () => {
    const late = deferred<AiConfigOverview>();
    const element = await mount(() => late.promise);
    expect(textOf(element, '.darazor-custom-loading')).toBe('初始化中... 强制刷新');
    bridge.reply('get_ai_config', WITH_OPENAI);
    expect(await element.panel.refreshConfig()).toBe(true);
    late.resolve(HOSTED_ONLY);
    await settle(element);
    expect(element.panel.loading).toBe(false);
    expect(element.panel.aiConfig?.configured_providers.map((provider) => provider.name)).toEqual(['my-openai']);
  });

  it('a newer load supersedes an older one, and a disconnected element stores nothing', async () => {
    const first = deferred<AiConfigOverview>();
    const element = await mount(() => first.promise);
    bridge.reply('get_ai_config', WITH_OPENAI);
    const second = element.panel.loadData();
    first.resolve(HOSTED_ONLY);
    await second;
    await settle(element);
    expect(element.panel.aiConfig?.primary_model).toBe('my-openai/gpt-4o');

    const third = deferred<AiConfigOverview>();
    bridge.handle('get_ai_config', () => third.promise);
    const refreshing = element.panel.refreshConfig();
    element.remove();
    third.resolve(HOSTED_ONLY);
    expect(await refreshing).toBe(false);
    expect(element.panel.aiConfig?.primary_model).toBe('my-openai/gpt-4o');
  });

  it('adds a provider from a preset without a recommended model: its first model preselected, the records sent, the form reset', async () => {
    let stored = HOSTED_ONLY;
    const element = await mount(() => stored);
    bridge.handle('save_provider', () => {
      stored = overview([...HOSTED_ONLY.configured_providers, configuredProvider('ollama', [configuredModel('ollama', 'llama3')])], null);
      return 'Provider ollama 已保存';
    });
    button(element, '添加供应商').click();
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-section h3')).toBe('添加 AI 供应商');
    expect([...element.querySelectorAll('.darazor-custom-preset')].map((choice) => choice.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      '🟣 anthropic 1 个模型', '🟠 ollama 2 个模型', '自定义供应商 (兼容 OpenAI/Anthropic API)',
    ]);
    element.querySelector<HTMLButtonElement>('[data-preset="ollama"]')!.click();
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-section h3')).toBe('配置 ollama');
    expect(element.panel.formSelectedModels).toEqual(['llama3']);
    expect(element.querySelector<HTMLInputElement>('input[name="baseUrl"]')!.value).toBe('http://localhost:11434');
    expect(textOf(element, '.darazor-custom-field:nth-child(3) label')).toBe('API Key (可选)');
    expect(element.querySelector('.darazor-custom-docs')?.getAttribute('href')).toBe('https://docs.test/providers/ollama');

    // A custom id by Enter, once; a second click on a suggestion toggles it off and on.
    const customId = element.querySelector<HTMLInputElement>('.darazor-custom-model-input')!;
    for (const typed of [' my-model ', 'my-model']) {
      customId.value = typed;
      customId.dispatchEvent(new Event('input'));
      customId.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    }
    element.querySelector<HTMLButtonElement>('[data-model="qwen2"]')!.click();
    await element.updateComplete;
    expect(element.panel.formSelectedModels).toEqual(['llama3', 'my-model', 'qwen2']);
    expect(textOf(element, '.darazor-custom-tags')).toBe('my-model✕');

    button(element, '保存').click();
    await settle(element);
    expect(bridge.callsOf('save_provider')).toEqual([{
      providerName: 'ollama', baseUrl: 'http://localhost:11434', apiKey: null, apiType: 'openai-completions',
      models: [
        { id: 'llama3', name: 'Llama 3', contextWindow: 8192, maxTokens: 4096 },
        { id: 'my-model', name: 'my-model', contextWindow: 200000, maxTokens: 8192 },
        { id: 'qwen2', name: 'QWEN2', contextWindow: 128000, maxTokens: 4096 },
      ],
    }]);
    expect(element.panel.showAddForm).toBe(false);
    expect(element.querySelector('[data-provider="ollama"]')).not.toBeNull();
    // The primary model changed with the save (from the hosted one to none).
    expect(announced).toEqual([null]);
  });

  it('refuses an incomplete form, and shows a failed save after its prefix', async () => {
    const element = await mount(HOSTED_ONLY);
    element.panel.openAdd();
    element.panel.choosePreset(null);
    await element.panel.handleSaveProvider();
    expect(element.panel.formError).toBe('请填写完整的供应商信息并至少选择一个模型');
    bridge.fail('save_provider', '写入配置文件失败: disk full');
    Object.assign(element.panel, { formProviderName: 'x', formBaseUrl: ' https://x.test/v1 ', formSelectedModels: ['m'] });
    await element.panel.handleSaveProvider();
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-form-error')).toBe('保存失败: 写入配置文件失败: disk full');
    expect(element.panel.formSaving).toBe(false);
    expect(bridge.callsOf('save_provider')[0]).toMatchObject({ baseUrl: 'https://x.test/v1' });
  });

  it('refuses a provider name that cannot stand in a model reference, and writes nothing', async () => {
    const element = await mount(HOSTED_ONLY);
    const refused: [string, string][] = [
      ['my/prov', '供应商名称不能包含 "/"'],
      ['/lead', '供应商名称不能包含 "/"'],
      [' padded', '供应商名称首尾不能有空白字符'],
      ['padded\t', '供应商名称首尾不能有空白字符'],
      ['\u3000全角', '供应商名称首尾不能有空白字符'],
      ['   ', '请填写完整的供应商信息并至少选择一个模型'],
    ];
    for (const [name, text] of refused) {
      element.panel.openAdd();
      element.panel.choosePreset(null);
      Object.assign(element.panel, { formProviderName: name, formBaseUrl: 'https://x.test/v1', formSelectedModels: ['gpt-x'] });
      await element.panel.handleSaveProvider();
      await element.updateComplete;
      expect(textOf(element, '.darazor-custom-form-error'), name).toBe(text);
    }
    expect(bridge.callsOf('save_provider')).toEqual([]);
  });

  it('edits a provider with its stored values', async () => {
    const element = await mount(WITH_OPENAI);
    element.panel.openEdit(element.panel.aiConfig!.configured_providers[0]);
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-section h3')).toBe('编辑供应商: my-openai');
    expect(element.querySelector<HTMLInputElement>('input[name="providerName"]')!.disabled).toBe(true);
    expect(element.querySelector<HTMLInputElement>('input[name="apiKey"]')!.placeholder).toBe('留空保持原有 Key，或输入新的 Key');
    expect(textOf(element, '.darazor-custom-current-key')).toBe('当前: ****');
    expect(element.panel.formSelectedModels).toEqual(['gpt-4o-mini', 'gpt-4o']);
    expect(button(element, '更新')).toBeDefined();
    expect(button(element, '返回')).toBeUndefined();
  });

  it('switches a model: the event, then a success text that clears itself after 5 s', async () => {
    const element = await mount(WITH_OPENAI);
    bridge.reply('switch_model', 'Model set');
    element.querySelector<HTMLButtonElement>('.darazor-custom-card-header')!.click();
    await element.updateComplete;
    const rows = [...element.querySelectorAll('.darazor-custom-model')].map((row) => row.textContent?.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual(['GPT-4o ★ 主模型 my-openai/gpt-4o ✓ 当前', 'gpt-4o-mini my-openai/gpt-4o-mini 切换']);
    button(element, '切换').click();
    await settle(element);
    expect(bridge.callsOf('switch_model')).toEqual([{ modelId: 'my-openai/gpt-4o-mini' }]);
    expect(announced).toEqual(['my-openai/gpt-4o-mini']);
    expect(textOf(element, '.darazor-custom-error')).toBe(SWITCH_SUCCESS);
    await vi.advanceTimersByTimeAsync(SWITCH_OUTCOME_MS);
    expect(element.panel.error).toBeNull();
  });

  it('styles a notice as a success by its kind, not by its text', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const element = await mount(WITH_OPENAI);
    bridge.fail('get_official_providers', '✓ x');
    await element.panel.loadData();
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-error')).toBe('✓ x');
    expect(element.querySelector('.darazor-custom-error--ok')).toBeNull();
    bridge.reply('get_official_providers', PRESETS).reply('switch_model', '');
    await element.panel.switchToModel('my-openai/gpt-4o-mini');
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-error--ok')).toBe(SWITCH_SUCCESS);
    consoleError.mockRestore();
  });

  const switchFailures: [string, (b: FakeDesktopBridge) => void, string][] = [
    ['a failed switch', (b) => b.fail('switch_model', '切换模型失败: exit 1'), '切换模型失败: 切换模型失败: exit 1'],
    ['a failed refresh after the switch', (b) => b.reply('switch_model', '').fail('get_ai_config', '解析配置文件失败: x'), '模型已切换，但刷新配置失败，请手动刷新'],
  ];
  it.each(switchFailures)('%s stays on screen', async (_name, arrange, text) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const element = await mount(WITH_OPENAI);
    arrange(bridge);
    await element.panel.switchToModel('my-openai/gpt-4o-mini');
    await vi.advanceTimersByTimeAsync(SWITCH_OUTCOME_MS * 2);
    expect(element.panel.error).toBe(text);
    consoleError.mockRestore();
  });

  it('deletes the provider of the primary model after confirmation and says the primary model is gone', async () => {
    let stored = WITH_OPENAI;
    const element = await mount(() => stored);
    bridge.handle('delete_provider', () => {
      stored = overview([WITH_OPENAI.configured_providers[0]], null);
      return 'Provider my-openai 已删除';
    });
    element.querySelector<HTMLButtonElement>('.darazor-custom-card-header')!.click();
    await element.updateComplete;
    button(element, '删除供应商').click();
    await element.updateComplete;
    expect(textOf(element, '.darazor-custom-delete-confirm p')).toBe('⚠️ 确定要删除供应商 "my-openai" 吗？这将同时删除其下所有模型配置。');
    button(element, '确认删除').click();
    await settle(element);
    expect(bridge.callsOf('delete_provider')).toEqual([{ providerName: 'my-openai' }]);
    expect(announced).toEqual([null]);
    expect([element.panel.deleting, element.panel.deleteConfirmProvider]).toEqual([false, null]);
    expect(textOf(element, '.darazor-custom-empty')).toContain('还没有配置任何自定义 AI 供应商');

    bridge.fail('delete_provider', '写入配置文件失败: read-only');
    await element.panel.deleteProviderNamed('ghost');
    expect(element.panel.error).toBe('删除供应商失败: 写入配置文件失败: read-only');
  });
  it('reports its add/edit form as unsaved while it differs from the form as opened, keeps it while another tab shows, and not once cancelled', async () => {
    const element = await mount(WITH_OPENAI);
    element.panel.openEdit(element.panel.aiConfig!.configured_providers.find((provider) => provider.name === 'my-openai')!);
    await settle(element);
    expect(unsavedPanels()).toEqual([]);
    element.panel.setField('formBaseUrl', 'http://typed.test/v1');
    element.panel.setField('formApiKey', 'sk-typed-secret');
    await settle(element);
    expect(unsavedPanels()).toEqual(['darazor']);
    element.remove();
    expect(unsavedPanels()).toEqual(['darazor']);

    const back = await mount(WITH_OPENAI);
    expect(back.querySelector<HTMLInputElement>('input[name="baseUrl"]')!.value).toBe('http://typed.test/v1');
    expect(back.querySelector<HTMLInputElement>('input[name="apiKey"]')!.value).toBe('sk-typed-secret');
    expect(textOf(back, '.darazor-custom-section h3')).toBe('编辑供应商: my-openai');
    back.panel.resetForm();
    await settle(back);
    back.remove();
    expect(unsavedPanels()).toEqual([]);
    expect(JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })).not.toContain('sk-typed-secret');
  });
});
