// Hosted switches read brimvale.json and send what they change: they share
// the page's write queue with the settings panel, so no write undoes another.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../../test/support/desktop/fake-bridge';
import { FakeSettingsFiles } from '../../../test/support/panels/system-settings/fake-settings-files';
import { memberAt } from '../system-settings/json-members';
import { SystemSettingsController } from '../system-settings/system-settings-controller';
import { pageWriteQueue } from '../system-settings/write-queue';
import { DarazorTabState } from './darazor-tab-state';

const HOSTS = { primary: 'primary.test', fallback: 'fallback.test' };
const noFetch = (() => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch;
const props = { apiKey: 'sk-0123456789abcdef', onModelSelect: () => {} };

let uninstall = () => {};
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(async () => {
  await pageWriteQueue.run(async () => {});
  uninstall();
  vi.useRealTimers();
});

function setUp() {
  const files = new FakeSettingsFiles(undefined, {
    config: { agents: { defaults: { models: { 'darazor/old': {} }, model: { primary: 'darazor/old' } } } },
  });
  uninstall = files.bridge.install();
  const tab = new DarazorTabState({ fetch: noFetch, hosts: HOSTS, events: new EventTarget() });
  return { files, tab };
}

const availableModels = (files: FakeSettingsFiles) => memberAt(files.config, ['agents', 'defaults', 'models']);

describe('hosted switches and the page write queue', () => {
  it('two quick switches leave only the second model', async () => {
    const { files, tab } = setUp();
    await Promise.all([tab.switchHostedModel('model-a', props), tab.switchHostedModel('model-b', props)]);
    expect(availableModels(files)).toEqual({ 'darazor/model-b': {} });
    expect(memberAt(files.config, ['agents', 'defaults', 'model', 'primary'])).toBe('darazor/model-b');
  });

  it('a switch waits for a settings field save queued before it, and the save keeps it', async () => {
    const { files, tab } = setUp();
    const panel = new SystemSettingsController(() => {});
    await panel.attach();
    const fieldRead = deferred();
    const readFile = () => structuredClone(files.config);
    let reads = 0;
    files.bridge.handle('get_config', () => (++reads === 1 ? fieldRead.promise.then(readFile) : readFile()));

    panel.security.chooseExecSecurity('deny');
    await vi.advanceTimersByTimeAsync(300);
    const switched = tab.switchHostedModel('model-a', props);
    await vi.advanceTimersByTimeAsync(0);
    fieldRead.resolve(undefined);
    await switched;
    expect(availableModels(files)).toEqual({ 'darazor/model-a': {} });
    expect(memberAt(files.config, ['tools', 'exec', 'security'])).toBe('deny');
  });
});
