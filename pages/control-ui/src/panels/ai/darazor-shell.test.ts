import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../../test/support/desktop/fake-bridge';
import { darazorTabProps, type DarazorShell } from './darazor-shell';

function shell() {
  return {
    darazorApiKey: ' sk-typed ', darazorSelectedModel: '', currentPrimaryModel: 'openai/gpt-4o', darazorShowApiKey: false,
    darazorActiveCategory: 'all', darazorSaving: false, loadConfig: vi.fn<() => void>(), requestUpdate: vi.fn<() => void>(),
  } satisfies DarazorShell;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the shell\'s side of the AI model tab', () => {
  it('hands its properties to the tab and takes the tab\'s changes back', () => {
    const app = shell();
    const props = darazorTabProps(app);
    expect(props).toMatchObject({ apiKey: ' sk-typed ', selectedModel: '', currentPrimaryModel: 'openai/gpt-4o', showApiKey: false, activeCategory: 'all', saving: false });
    props.onApiKeyChange('sk-other');
    props.onToggleShowApiKey();
    props.onCategoryChange('qwen');
    props.requestUpdate();
    expect([app.darazorApiKey, app.darazorShowApiKey, app.darazorActiveCategory, app.requestUpdate.mock.calls.length]).toEqual(['sk-other', true, 'qwen', 1]);
    // Choosing a hosted model reloads the snapshot, which brings the new primary model.
    props.onModelSelect('kimi-k2');
    expect([app.darazorSelectedModel, app.loadConfig.mock.calls.length]).toEqual(['kimi-k2', 1]);
  });

  it('saves the key alone, marks the save under way and reloads the snapshot', async () => {
    const app = shell();
    const save = deferred<void>();
    const saveHostedConfig = vi.fn(() => save.promise);
    darazorTabProps(app, saveHostedConfig).onSave();
    expect([app.darazorSaving, saveHostedConfig.mock.calls]).toEqual([true, [[' sk-typed ', '']]]);
    save.resolve();
    await vi.waitFor(() => expect(app.darazorSaving).toBe(false));
    expect(app.loadConfig).toHaveBeenCalledTimes(1);
  });

  it('a failed save only reaches the console', async () => {
    const app = shell();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    darazorTabProps(app, () => Promise.reject('写入配置文件失败: disk full')).onSave();
    await vi.waitFor(() => expect(app.darazorSaving).toBe(false));
    expect(consoleError.mock.calls).toEqual([['一站式保存失败:', '写入配置文件失败: disk full']]);
    expect(app.loadConfig).not.toHaveBeenCalled();
  });
});
