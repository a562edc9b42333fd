import { render } from 'lit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import type { AiTestResult } from '../../desktop/commands';
import { connectionTestOutcome } from './connection-test';
import { CONNECTION_RESULT_MS, DarazorTabState, PRIMARY_MODEL_CHANGED, SWITCH_BANNER_MS, type DarazorTabProps } from './darazor-tab-state';
import { renderDarazorTab } from './darazor-tab-view';
import { PRIMARY_REPROBE_INTERVAL_MS } from './hosted-model-list';

const HOSTS = { primary: 'primary.test', fallback: 'fallback.test' };

function modelListFetch(answers: Record<string, boolean>) {
  return vi.fn(async (input: RequestInfo | URL) => {
    const host = new URL(String(input)).host;
    if (!answers[host]) throw new TypeError('Failed to fetch');
    return new Response(JSON.stringify({ data: [{ id: 'deepseek-chat' }, { id: 'qwen-max-latest' }, { id: 'deepseek-reasoner' }] }));
  });
}

// `reachable` stays live: a test changes which hosts answer.
function setUp(config: Record<string, unknown> = {}, reachable: Record<string, boolean> = { 'primary.test': true }) {
  const bridge = new FakeDesktopBridge()
    .handle('get_config', () => structuredClone(config))
    .reply('save_config', '配置已保存');
  const uninstall = bridge.install();
  const events = new EventTarget();
  const fetch = modelListFetch(reachable);
  const state = new DarazorTabState({ fetch: fetch as unknown as typeof globalThis.fetch, hosts: HOSTS, events });
  const container = document.createElement('div');
  const props: DarazorTabProps = {
    apiKey: '', selectedModel: '', currentPrimaryModel: '', showApiKey: false, activeCategory: 'all', saving: false,
    onApiKeyChange: vi.fn(), onToggleShowApiKey: vi.fn(), onCategoryChange: vi.fn(), onModelSelect: vi.fn(), onSave: vi.fn(),
    requestUpdate: () => render(renderDarazorTab(props, state), container),
  };
  const draw = (changes: Partial<DarazorTabProps> = {}) => {
    Object.assign(props, changes);
    props.requestUpdate();
  };
  const text = (selector: string) => container.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  return { bridge, uninstall, events, state, container, props, draw, text, fetch, reachable };
}

let cleanUp: (() => void) | null = null;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanUp?.();
  cleanUp = null;
  vi.useRealTimers();
});

describe('connection test texts', () => {
  const rows: [string, AiTestResult, string, string][] = [
    ['success with latency', { success: true, latency_ms: 812 }, 'darazor/kimi-k2', '✓ 连接成功 — darazor/kimi-k2 (812ms)'],
    ['success without latency', { success: true, latency_ms: null }, 'openai/gpt-4o', '✓ 连接成功 — openai/gpt-4o'],
    ['success with zero latency', { success: true, latency_ms: 0 }, 'openai', '✓ 连接成功 — openai'],
    ['failure with its error', { success: false, error: 'HTTP 401: invalid key' }, 'x/y', '✗ 连接失败: HTTP 401: invalid key'],
    ['failure without an error', { success: false, error: null }, 'x/y', '✗ 连接失败: 未知错误'],
  ];
  it.each(rows)('%s', (_name, result, ref, message) => expect(connectionTestOutcome(result, ref).message).toBe(message));
});

describe('the AI model tab', () => {
  it('loads the model list on the first render only, and reads the stored key once', async () => {
    const tab = setUp({ models: { providers: { darazor: { apiKey: 'sk-0123456789abcdef' } } } });
    cleanUp = tab.uninstall;
    tab.draw();
    tab.draw();
    await vi.advanceTimersByTimeAsync(0);
    tab.draw();
    expect(tab.bridge.commandsCalled()).toEqual(['get_config']);
    expect(tab.fetch).toHaveBeenCalledTimes(1);
    expect(tab.container.querySelector<HTMLInputElement>('.darazor-key-input')?.placeholder).toBe('已配置: sk-0•••••••••••cdef');
    expect(tab.text('.darazor-badge')).toBe('已接入');
    expect(tab.text('.darazor-key-save')).toBe('已配置');
    expect(tab.text('.darazor-key-hint')).toBe('✓ API Key 已配置，输入新 Key 可更换');
    expect([...tab.container.querySelectorAll('.darazor-category')].map((button) => button.textContent)).toEqual([
      '全部 (3)', 'DeepSeek (2)', '通义千问 (1)',
    ]);
  });

  it('a failed key read is not repeated by rendering, only by a refresh of the list', async () => {
    const tab = setUp();
    cleanUp = tab.uninstall;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    tab.bridge.fail('get_config', '读取配置文件失败: permission denied');
    tab.draw();
    await vi.advanceTimersByTimeAsync(0);
    tab.draw();
    tab.draw();
    expect(tab.bridge.callsOf('get_config')).toHaveLength(1);
    expect(tab.container.querySelector<HTMLInputElement>('.darazor-key-input')?.placeholder).toBe('请输入您的 API Key');

    tab.bridge.reply('get_config', { models: { providers: { darazor: { apiKey: { source: 'env', id: 'DARAZOR_KEY' } } } } });
    tab.container.querySelector<HTMLButtonElement>('.darazor-refresh')!.click();
    await vi.advanceTimersByTimeAsync(0);
    tab.draw();
    expect(tab.bridge.callsOf('get_config')).toHaveLength(2);
    expect(tab.container.querySelector<HTMLInputElement>('.darazor-key-input')?.placeholder).toBe('已配置: 已配置引用');
    expect(tab.text('.darazor-badge')).toBe('已接入');
    warn.mockRestore();
  });

  it('without a stored key asks for one and leaves the switch buttons disabled', async () => {
    const tab = setUp();
    cleanUp = tab.uninstall;
    tab.draw();
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.text('.darazor-badge')).toBe('未配置');
    expect(tab.text('.darazor-key-save')).toBe('请先填写 API Key');
    expect([...tab.container.querySelectorAll<HTMLButtonElement>('.darazor-model-switch')].every((button) => button.disabled)).toBe(true);
    tab.draw({ apiKey: 'sk-typed' });
    expect(tab.text('.darazor-key-save')).toBe('保存配置');
    expect(tab.container.querySelector('.darazor-status-bar')).toBeNull();
  });

  it('a failed model list shows its error with "重试", which loads again', async () => {
    const tab = setUp({}, {});
    cleanUp = tab.uninstall;
    tab.draw();
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.text('.darazor-models-error span')).toBe('获取模型列表失败: Failed to fetch');
    tab.draw();
    expect(tab.fetch).toHaveBeenCalledTimes(2);
    tab.reachable['fallback.test'] = true;
    tab.container.querySelector<HTMLButtonElement>('.darazor-models-error button')!.click();
    expect(tab.text('.darazor-models-loading')).toBe('正在获取模型列表…');
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.container.querySelectorAll('.darazor-model-card')).toHaveLength(3);
  });

  it('switches the hosted model: saves through the active host, tells the shell, shows the banner for 4 s', async () => {
    const tab = setUp({ agents: { defaults: { models: { 'darazor/deepseek-chat': {} }, model: { primary: 'darazor/deepseek-chat' } } } }, { 'fallback.test': true });
    cleanUp = tab.uninstall;
    tab.draw({ apiKey: 'sk-new-key-0123456789', selectedModel: 'deepseek-chat', currentPrimaryModel: 'darazor/deepseek-chat' });
    await vi.advanceTimersByTimeAsync(0);
    const cards = [...tab.container.querySelectorAll('.darazor-model-card')];
    expect(cards.map((card) => card.querySelector('.darazor-model-id')?.textContent)).toEqual(['deepseek-chat', 'qwen-max-latest', 'deepseek-reasoner']);
    expect(cards[0].querySelector('button')?.textContent).toBe('✓ 当前');

    cards[1].querySelector('button')!.click();
    await vi.advanceTimersByTimeAsync(0);
    const [{ config }] = tab.bridge.callsOf('save_config') as { config: Record<string, any> }[];
    expect(config.models.providers.darazor).toMatchObject({ baseUrl: 'https://fallback.test/v1', apiKey: 'sk-new-key-0123456789' });
    expect(config.agents.defaults).toEqual({
      models: { 'darazor/deepseek-chat': null, 'darazor/qwen-max-latest': {} }, model: { primary: 'darazor/qwen-max-latest' },
    });
    expect(config.meta.lastTouchedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(tab.props.onModelSelect).toHaveBeenCalledWith('qwen-max-latest');
    expect(tab.text('.darazor-switch-banner')).toBe('✓ 已切换为 Qwen Max Latest，请在聊天中发送 /new 开启新会话');
    expect(tab.state.key.mask).toBe('sk-n•••••••••••••6789');

    // The primary host is back: the next save writes its base URL.
    await vi.advanceTimersByTimeAsync(SWITCH_BANNER_MS);
    expect(tab.text('.darazor-switch-banner')).toBeNull();
    tab.reachable['primary.test'] = true;
    await vi.advanceTimersByTimeAsync(PRIMARY_REPROBE_INTERVAL_MS);
    await tab.state.saveHostedConfig('', '');
    expect((tab.bridge.callsOf('save_config')[1] as { config: Record<string, any> }).config.models.providers.darazor.baseUrl).toBe('https://primary.test/v1');
  });

  it('a failed switch shows its error; a switch during a connection test is ignored', async () => {
    const tab = setUp();
    cleanUp = tab.uninstall;
    const test = deferred<AiTestResult>();
    tab.bridge.fail('save_config', '写入配置文件失败: disk full').handle('test_ai_connection', () => test.promise);
    tab.draw({ apiKey: 'sk-key', selectedModel: 'deepseek-chat' });
    await vi.advanceTimersByTimeAsync(0);
    await tab.state.switchHostedModel('qwen-max-latest', tab.props);
    expect(tab.text('.darazor-switch-banner--error')).toBe('切换失败: 写入配置文件失败: disk full');

    tab.container.querySelector<HTMLButtonElement>('.darazor-test-button')!.click();
    expect(tab.text('.darazor-test-button')).toBe('测试中…');
    expect(tab.container.querySelector('.darazor-model-card--locked')).not.toBeNull();
    await tab.state.switchHostedModel('deepseek-reasoner', tab.props);
    expect(tab.bridge.callsOf('save_config')).toHaveLength(1);
    test.resolve({ success: true, latency_ms: 95 });
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.bridge.callsOf('test_ai_connection')).toEqual([{ provider: 'darazor', model: 'darazor/deepseek-chat' }]);
    expect(tab.text('.darazor-test-result--ok')).toBe('✓ 连接成功 — darazor/deepseek-chat (95ms)');
  });

  it('follows a custom primary model from the snapshot and the custom panel, and tests it', async () => {
    const tab = setUp();
    cleanUp = tab.uninstall;
    tab.bridge.fail('test_ai_connection', 'Command test_ai_connection not found');
    tab.draw({ apiKey: 'sk-key', selectedModel: '', currentPrimaryModel: ' openai/gpt-4o ' });
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.text('.darazor-status-bar')).toBe('当前模型: openai/gpt-4o 测试连接');

    tab.container.querySelector<HTMLButtonElement>('.darazor-test-button')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.bridge.callsOf('test_ai_connection')).toEqual([{ provider: 'openai', model: 'openai/gpt-4o' }]);
    expect(tab.text('.darazor-test-result--error')).toBe('✗ 测试失败: Command test_ai_connection not found');
    await vi.advanceTimersByTimeAsync(CONNECTION_RESULT_MS);
    expect(tab.text('.darazor-test-result')).toBeNull();

    // The custom panel deleted the provider of the primary model: back to the hosted model.
    tab.events.dispatchEvent(new CustomEvent(PRIMARY_MODEL_CHANGED, { detail: { modelId: null } }));
    tab.draw({ selectedModel: 'qwen-max-latest' });
    expect(tab.text('.darazor-status-bar')).toBe('当前模型: 通义千问 / Qwen Max Latest (qwen-max-latest) 测试连接');
    tab.events.dispatchEvent(new CustomEvent(PRIMARY_MODEL_CHANGED, { detail: { modelId: 'broken' } }));
    expect(tab.container.querySelector<HTMLButtonElement>('.darazor-test-button')!.disabled).toBe(true);
    // A hosted primary model in the snapshot is no custom one.
    tab.draw({ currentPrimaryModel: 'darazor/qwen-max-latest' });
    expect(tab.state.customPrimaryModel).toBeNull();
  });

  it('the switcher shows one pane at a time', async () => {
    const tab = setUp();
    cleanUp = tab.uninstall;
    tab.bridge.reply('get_official_providers', []).reply('get_ai_config', { primary_model: null, configured_providers: [], available_models: [] });
    document.body.append(tab.container);
    tab.draw();
    const panes = () => [tab.container.querySelector<HTMLElement>('.darazor-hosted-pane')!.style.display, tab.container.querySelector<HTMLElement>('.darazor-custom-pane')!.style.display];
    expect(panes()).toEqual(['grid', 'none']);
    tab.container.querySelectorAll<HTMLButtonElement>('.darazor-switcher-item')[1].click();
    expect(panes()).toEqual(['none', 'block']);
    await vi.advanceTimersByTimeAsync(0);
    expect(tab.bridge.commandsCalled()).toEqual(expect.arrayContaining(['get_official_providers', 'get_ai_config']));
    tab.container.remove();
  });
});
