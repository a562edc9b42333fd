import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPanelDrafts } from '../../ui/panel-drafts';
import { deferred } from '../../../test/support/desktop/fake-bridge';
import { FakeSettingsFiles } from '../../../test/support/panels/system-settings/fake-settings-files';
import type { JsonObject } from './json-members';
import { SystemSettingsController } from './system-settings-controller';
import { WriteQueue } from './write-queue';

let uninstall = () => {};
let errors: ReturnType<typeof vi.spyOn>;
let queue: WriteQueue;
beforeEach(() => {
  vi.useFakeTimers();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  queue = new WriteQueue();
});
afterEach(() => {
  forgetPanelDrafts();
  uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A loaded panel over fake settings files. */
async function openPanel(files: FakeSettingsFiles = new FakeSettingsFiles()) {
  uninstall = files.bridge.install();
  const panel = new SystemSettingsController(() => {}, queue);
  await panel.attach();
  files.bridge.calls.length = 0;
  return { panel, files, bridge: files.bridge };
}

/** Lets every write handed to the queue so far finish. */
const writesDone = () => queue.run(async () => {});

type Step = [atMs: number, act: (panel: SystemSettingsController) => unknown];

describe('field saves', () => {
  it.each<{ name: string; steps: Step[]; written: JsonObject[] }>([
    { name: 'a burst of modes saves only its last value',
      steps: [[0, (p) => p.security.chooseExecSecurity('deny')], [100, (p) => p.security.chooseExecSecurity('full')]],
      written: [{ tools: { exec: { security: 'full' } } }] },
    { name: 'choosing the selected value writes nothing',
      steps: [[0, (p) => p.security.chooseExecSecurity('allowlist')], [0, (p) => p.security.chooseToolProfile('full')], [0, (p) => p.security.chooseExecAsk('on-miss')]],
      written: [] },
    { name: 'leaving allowlist mode drops a pending approval save',
      steps: [[0, (p) => p.security.chooseExecAsk('always')], [100, (p) => p.security.chooseExecSecurity('deny')]],
      written: [{ tools: { exec: { security: 'deny' } } }] },
    { name: 'an approval save that already fired is kept when the mode changes later',
      steps: [[0, (p) => p.security.chooseExecAsk('off')], [350, (p) => p.security.chooseExecSecurity('full')]],
      written: [{ tools: { exec: { ask: 'off' } } }, { tools: { exec: { security: 'full' } } }] },
    { name: 'each setting has its own timer, and saves run in the order the timers fire',
      steps: [[0, (p) => p.security.chooseToolProfile('coding')], [100, (p) => p.security.chooseExecSecurity('full')], [150, (p) => p.security.chooseToolProfile('messaging')]],
      written: [{ tools: { exec: { security: 'full' } } }, { tools: { profile: 'messaging' } }] },
    { name: 'the file-access switch saves after 300 ms, the directory list after 500 ms',
      steps: [[0, (p) => p.security.removeDirectory(0)], [0, (p) => p.security.toggleWorkspaceOnly()]],
      written: [{ tools: { fs: { workspaceOnly: true } } }, { tools: { fs: { allowedDirs: [] } } }] },
  ])('$name', async ({ steps, written }) => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, { config: { tools: { fs: { allowedDirs: ['/a'] } } } }));
    let now = 0;
    for (const [at, act] of steps) {
      await vi.advanceTimersByTimeAsync(at - now);
      now = at;
      act(panel);
    }
    await vi.advanceTimersByTimeAsync(1000);
    await writesDone();
    // Each save sends its one member, nothing of the rest of the document.
    expect(bridge.callsOf('save_config').map((call) => call.config)).toEqual(written);
    expect(files.config).toEqual(written.reduce(patchOver, { tools: { fs: { allowedDirs: ['/a'] } } }));
  });

  it('sends only its member, so the rest of the document stays as the file holds it; a non-object on the path becomes an object', async () => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, { config: { tools: 'legacy', meta: { note: null, kept: 1 }, gateway: { port: 1 } } }));
    files.config.channels = { added: 'after the load' };
    panel.security.chooseExecSecurity('deny');
    await vi.advanceTimersByTimeAsync(300);
    await writesDone();
    expect(bridge.commandsCalled()).toEqual(['save_config']);
    expect(files.config).toEqual({ tools: { exec: { security: 'deny' } }, meta: { note: null, kept: 1 }, gateway: { port: 1 }, channels: { added: 'after the load' } });
  });

  it('still saves a choice made just before the panel was removed', async () => {
    const { panel, files } = await openPanel();
    panel.security.chooseToolProfile('minimal');
    await vi.advanceTimersByTimeAsync(100);
    panel.detach();
    await vi.advanceTimersByTimeAsync(300);
    await writesDone();
    expect(files.config).toEqual({ tools: { profile: 'minimal' } });
  });

  it('an opening within an earlier opening\'s debounce loads what that save wrote', async () => {
    const { panel: closed, files, bridge } = await openPanel();
    closed.security.chooseExecSecurity('deny');
    await vi.advanceTimersByTimeAsync(100);
    closed.detach();

    const reopened = new SystemSettingsController(() => {}, queue);
    const load = reopened.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(reopened.state.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    await load;
    expect(reopened.state).toMatchObject({ loading: false, execSecurity: 'deny' });
    expect(bridge.commandsCalled()).toEqual(['save_config', 'get_config', 'get_desktop_config', 'autostart_is_enabled', 'get_exec_approvals']);

    // The value the file holds is the one shown: choosing it writes nothing.
    reopened.security.chooseExecSecurity('deny');
    await vi.advanceTimersByTimeAsync(1000);
    await writesDone();
    expect(bridge.callsOf('save_config')).toHaveLength(1);
    expect(files.config).toEqual({ tools: { exec: { security: 'deny' } } });
  });

  it('a dropped save does not hold up the next opening', async () => {
    const { panel: closed, bridge } = await openPanel();
    closed.security.chooseExecAsk('always');
    closed.security.chooseExecSecurity('full');
    closed.detach();
    const reopened = new SystemSettingsController(() => {}, queue);
    const load = reopened.attach();
    await vi.advanceTimersByTimeAsync(300);
    await load;
    expect(reopened.state).toMatchObject({ loading: false, execSecurity: 'full', execAsk: 'on-miss' });
    expect(bridge.callsOf('save_config')).toEqual([{ config: { tools: { exec: { security: 'full' } } } }]);
  });

  it('logs a failed save, keeps the choice shown and goes on with the next save', async () => {
    const { panel, files, bridge } = await openPanel();
    let saves = 0;
    bridge.handle('save_config', ({ config }) => {
      if (++saves === 1) throw '写入配置文件失败: disk full';
      files.config = config as JsonObject;
      return '配置已保存';
    });
    panel.security.chooseExecSecurity('deny');
    panel.security.chooseToolProfile('coding');
    await vi.advanceTimersByTimeAsync(300);
    await writesDone();
    expect(errors.mock.calls).toEqual([['保存失败:', '写入配置文件失败: disk full']]);
    expect(panel.state.execSecurity).toBe('deny');
    expect(files.config).toEqual({ tools: { profile: 'coding' } });
  });
});

describe('one write at a time', () => {
  it('holds every later write, of any card, until the running one is done, so none undoes another', async () => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, {
      approvals: { agents: { main: { allowlist: [{ id: 'a', pattern: '/bin/sh' }] } } },
    }));
    panel.store.set({ allowlistEntries: [{ id: 'a', pattern: '/bin/sh' }] });
    const firstRead = deferred();
    bridge.handle('get_exec_approvals', () => firstRead.promise.then(() => structuredClone(files.approvals)));

    const removal = panel.security._handleRemoveAllowlistEntry(0);
    await vi.advanceTimersByTimeAsync(0);
    panel.security.chooseExecSecurity('full');
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.commandsCalled()).toEqual(['get_exec_approvals']);
    const others = [panel.security._toggleLanAccess(), panel.proxy.toggleEnabled(), panel.identity.save()];
    panel.security.chooseToolProfile('coding');
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.commandsCalled()).toEqual(['get_exec_approvals']);

    firstRead.resolve(undefined);
    await Promise.all([removal, ...others]);
    await writesDone();
    expect(bridge.commandsCalled()).toEqual([
      'get_exec_approvals', 'save_exec_approvals',
      'save_config',
      'save_desktop_config', 'save_config',
      'save_config',
      'save_desktop_config',
      'save_config',
    ]);
    expect(files.approvals).toEqual({ agents: { main: { allowlist: [] } } });
    expect(files.config).toEqual({
      tools: { exec: { security: 'full' }, profile: 'coding' },
      gateway: { controlUi: { dangerouslyAllowHostHeaderOriginFallback: true } },
      // Brought where no object stood, the proxy card's nulls are stored.
      proxy: { enabled: true, http: null, https: null, noProxy: null },
    });
    expect(files.desktop).toEqual({ lanAccess: true, identity: { botName: 'Dovaz', userName: '主人', timezone: 'Asia/Shanghai' } });
  });
});

describe('LAN access', () => {
  it.each([
    { name: 'both writes succeed', failDesktop: 0, failConfig: false,
      lanAccess: true, banner: true, desktop: { lanAccess: true }, flag: true, logged: [] },
    { name: 'the desktop write fails', failDesktop: 1, failConfig: false,
      lanAccess: false, banner: false, desktop: {}, flag: undefined, logged: [['切换局域网访问失败:', 'desk']] },
    { name: 'the configuration write fails: the desktop setting is rolled back', failDesktop: 0, failConfig: true,
      lanAccess: false, banner: false, desktop: { lanAccess: false }, flag: undefined,
      logged: [['保存主配置失败，回滚桌面配置:', 'conf'], ['切换局域网访问失败:', 'conf']] },
    { name: 'the rollback fails as well: its error ends the change', failDesktop: 2, failConfig: true,
      lanAccess: false, banner: false, desktop: { lanAccess: true }, flag: undefined,
      logged: [['保存主配置失败，回滚桌面配置:', 'conf'], ['切换局域网访问失败:', 'desk']] },
  ])('$name', async ({ failDesktop, failConfig, lanAccess, banner, desktop, flag, logged }) => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, { desktop: { lanAccess: false } }));
    const saveDesktop = (args: Record<string, unknown>) => {
      if (bridge.callsOf('save_desktop_config').length === failDesktop) throw 'desk';
      files.desktop = { ...files.desktop, ...(args.config as JsonObject) };
      return null;
    };
    bridge.handle('save_desktop_config', saveDesktop);
    if (failConfig) bridge.fail('save_config', 'conf');

    await panel.security._toggleLanAccess();
    expect(panel.state).toMatchObject({ lanAccess, lanNeedsRestart: banner, lanAccessBusy: false });
    expect(files.desktop).toEqual(desktop.lanAccess === undefined ? { lanAccess: false } : desktop);
    expect((files.config.gateway as JsonObject | undefined)?.controlUi).toEqual(flag === undefined ? undefined : { dangerouslyAllowHostHeaderOriginFallback: flag });
    expect(errors.mock.calls).toEqual(logged);
  });

  it('ignores clicks while a change runs', async () => {
    const { panel, bridge } = await openPanel();
    const first = panel.security._toggleLanAccess();
    await panel.security._toggleLanAccess();
    await first;
    expect(bridge.callsOf('save_desktop_config')).toEqual([{ config: { lanAccess: true } }]);
  });
});

describe('the proxy card', () => {
  it.each([
    { name: 'empty fields go as null and leave the stored members', typed: ['', '  ', ''],
      sent: { enabled: true, http: null, https: null, noProxy: null }, stored: { enabled: true } },
    { name: 'fields are trimmed', typed: [' http://p:1 ', 'https://p:2', ' localhost,*.local '],
      sent: { enabled: true, http: 'http://p:1', https: 'https://p:2', noProxy: 'localhost,*.local' },
      stored: { enabled: true, http: 'http://p:1', https: 'https://p:2', noProxy: 'localhost,*.local' } },
  ])('"保存": $name', async ({ typed, sent, stored }) => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, {
      config: { proxy: { enabled: true, http: 'http://old', https: 'https://old', noProxy: 'old' } },
    }));
    panel.proxy.edit('proxyHttp', typed[0]);
    panel.proxy.edit('proxyHttps', typed[1]);
    panel.proxy.edit('proxyNoProxy', typed[2]);
    await panel.proxy._saveProxyConfig();
    expect(bridge.callsOf('save_config')).toEqual([{ config: { proxy: sent } }]);
    expect(files.config.proxy).toEqual(stored);
    expect(panel.state).toMatchObject({ proxySaving: false, proxySaveStatus: 'success', proxyNeedsRestart: true });
  });

  it('saves at once when switched off, and offers the restart although the fields are hidden', async () => {
    const { panel, files } = await openPanel(new FakeSettingsFiles(undefined, { config: { proxy: { enabled: true, http: 'http://p:1' } } }));
    await panel.proxy.toggleEnabled();
    expect(files.config.proxy).toEqual({ enabled: false, http: 'http://p:1' });
    expect(panel.state).toMatchObject({ proxyEnabled: false, proxyNeedsRestart: true });
  });

  it('shows a failure for 3 s without the banner, and never lets an older status reset a newer one', async () => {
    const { panel, bridge } = await openPanel();
    await panel.proxy._saveProxyConfig();
    expect(panel.state.proxySaveStatus).toBe('success');
    await vi.advanceTimersByTimeAsync(1500);
    panel.dismissBanner('proxyNeedsRestart');
    bridge.fail('save_config', '写入配置文件失败: x');
    await panel.proxy._saveProxyConfig();
    expect(errors.mock.calls).toEqual([['保存代理配置失败:', '写入配置文件失败: x']]);
    expect(panel.state).toMatchObject({ proxySaveStatus: 'error', proxyNeedsRestart: false, proxySaving: false });
    await vi.advanceTimersByTimeAsync(2999);
    expect(panel.state.proxySaveStatus).toBe('error');
    await vi.advanceTimersByTimeAsync(1);
    expect(panel.state.proxySaveStatus).toBe('idle');
  });

  it('reports only the latest of two overlapping saves', async () => {
    const { panel, bridge } = await openPanel();
    const first = deferred();
    bridge.handle('save_config', () => (bridge.callsOf('save_config').length === 1 ? first.promise : '配置已保存'));
    const older = panel.proxy.toggleEnabled();
    const newer = panel.proxy.toggleEnabled();
    expect(panel.state.proxySaving).toBe(true);
    first.reject('写入配置文件失败: x');
    await older;
    expect(panel.state).toMatchObject({ proxySaving: true, proxySaveStatus: 'idle' });
    await newer;
    expect(panel.state).toMatchObject({ proxySaving: false, proxySaveStatus: 'success' });
  });
});

describe('the identity card', () => {
  it('saves the three texts exactly as typed and shows the result for 2 s', async () => {
    const { panel, files } = await openPanel(new FakeSettingsFiles(undefined, { desktop: { lanAccess: true, identity: { timezone: 'Europe/Paris' } } }));
    panel.identity.edit('botName', '');
    panel.identity.edit('userName', ' 老板 ');
    const save = panel.identity.save();
    expect(panel.state.saving).toBe(true);
    await save;
    expect(files.desktop).toEqual({ lanAccess: true, identity: { botName: '', userName: ' 老板 ', timezone: 'Europe/Paris' } });
    expect(panel.state).toMatchObject({ saving: false, saveStatus: 'success' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(panel.state.saveStatus).toBe('idle');
  });

  it('shows "error" for 3 s after a failure', async () => {
    const { panel, bridge } = await openPanel();
    bridge.fail('save_desktop_config', '写入桌面配置失败: x');
    await panel.identity.save();
    expect(errors.mock.calls).toEqual([['保存失败:', '写入桌面配置失败: x']]);
    expect(panel.state).toMatchObject({ saving: false, saveStatus: 'error' });
    await vi.advanceTimersByTimeAsync(2999);
    expect(panel.state.saveStatus).toBe('error');
    await vi.advanceTimersByTimeAsync(1);
    expect(panel.state.saveStatus).toBe('idle');
  });
});

describe('allowlist entries', () => {
  const stored = [
    { id: 'a', pattern: '/bin/sh', lastUsedCommand: 'sh' },
    { id: 'b', pattern: '/usr/bin/git' },
    { pattern: '/usr/bin/git' },
  ];
  it.each([
    { name: 'by id', shown: { id: 'b', pattern: 'anything' }, before: { agents: { main: { allowlist: stored } } },
      after: { agents: { main: { allowlist: [stored[0], stored[2]] } } } },
    { name: 'without id, the first with the same pattern', shown: { id: '', pattern: '/usr/bin/git' }, before: { agents: { main: { allowlist: stored } } },
      after: { agents: { main: { allowlist: [stored[0], stored[2]] } } } },
    { name: 'nothing matches: saved all the same', shown: { id: 'zz', pattern: '/x' }, before: { version: 1, agents: { main: { allowlist: stored } } },
      after: { version: 1, agents: { main: { allowlist: stored } } } },
    { name: 'no list stored: an empty one is created', shown: { id: '', pattern: '/x' }, before: { agents: { main: { allowlist: 'bad' }, other: {} } },
      after: { agents: { main: { allowlist: [] }, other: {} } } },
  ])('removes $name', async ({ shown, before, after }) => {
    const { panel, files } = await openPanel(new FakeSettingsFiles(undefined, { approvals: before }));
    panel.store.set({ allowlistEntries: [{ id: 'keep', pattern: '/keep' }, shown] });
    await panel.security._handleRemoveAllowlistEntry(1);
    expect(panel.state.allowlistEntries).toEqual([{ id: 'keep', pattern: '/keep' }]);
    expect(files.approvals).toEqual(after);
  });

  it('keeps the entry hidden when the removal fails, and ignores a position without an entry', async () => {
    const { panel, bridge } = await openPanel();
    panel.store.set({ allowlistEntries: [{ id: 'a', pattern: '/bin/sh' }] });
    bridge.fail('get_exec_approvals', '解析 exec-approvals.json 失败: x');
    await panel.security._handleRemoveAllowlistEntry(3);
    expect(bridge.commandsCalled()).toEqual([]);
    await panel.security._handleRemoveAllowlistEntry(0);
    expect(panel.state.allowlistEntries).toEqual([]);
    expect(bridge.commandsCalled()).toEqual(['get_exec_approvals']);
    expect(errors.mock.calls).toEqual([['删除白名单条目失败:', '解析 exec-approvals.json 失败: x']]);
  });
});

describe('extra directories', () => {
  it.each([
    { name: 'a new directory is appended and saved', picked: '/data/new', shown: ['/a', ' ', '/data/new'], saved: ['/a', '/data/new'] },
    { name: 'a directory already listed changes nothing', picked: '/a', shown: ['/a', ' '], saved: undefined },
    { name: 'a cancelled picker changes nothing', picked: null, shown: ['/a', ' '], saved: undefined },
    { name: 'an empty path changes nothing', picked: '', shown: ['/a', ' '], saved: undefined },
  ])('$name', async ({ picked, shown, saved }) => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, { config: { tools: { fs: { allowedDirs: ['/a', ' '] } } } }));
    bridge.reply('pick_folder', picked);
    await panel.security.addDirectory();
    expect(panel.state.fsAllowedDirs).toEqual(shown);
    await vi.advanceTimersByTimeAsync(500);
    await writesDone();
    expect(bridge.callsOf('save_config').map((call) => memberOf(call.config, 'allowedDirs'))).toEqual(saved === undefined ? [] : [saved]);
    expect(files.config).toEqual({ tools: { fs: { allowedDirs: saved ?? ['/a', ' '] } } });
  });

  it('removes a chip by position and logs a failed picker', async () => {
    const { panel, files, bridge } = await openPanel(new FakeSettingsFiles(undefined, { config: { tools: { fs: { allowedDirs: ['/a', '/b', '/c'] } } } }));
    panel.security.removeDirectory(1);
    expect(panel.state.fsAllowedDirs).toEqual(['/a', '/c']);
    await vi.advanceTimersByTimeAsync(500);
    await writesDone();
    expect(files.config).toEqual({ tools: { fs: { allowedDirs: ['/a', '/c'] } } });
    bridge.fail('pick_folder', 'no dialog');
    await panel.security.addDirectory();
    expect(errors.mock.calls).toEqual([['选择目录失败:', 'no dialog']]);
  });
});

describe('the advanced card, the token and the restart banners', () => {
  it('switches start at log-in and keeps the state after a failure', async () => {
    const { panel, files, bridge } = await openPanel();
    await panel.advanced.toggleAutoStart();
    expect([panel.state.autoStart, files.autostart]).toEqual([true, true]);
    bridge.fail('autostart_disable', '禁用自启失败: x');
    const toggle = panel.advanced.toggleAutoStart();
    await panel.advanced.toggleAutoStart();
    await toggle;
    expect(panel.state).toMatchObject({ autoStart: true, autoStartBusy: false });
    expect(bridge.commandsCalled()).toEqual(['autostart_enable', 'autostart_disable']);
    expect(errors.mock.calls).toEqual([['切换开机自启失败:', '禁用自启失败: x']]);
  });

  it('logs a state directory that cannot be opened', async () => {
    const { panel, bridge } = await openPanel();
    bridge.fail('open_config_dir', '打开目录失败: no xdg-open');
    await panel.advanced.openConfigDir();
    expect(errors.mock.calls).toEqual([['打开目录失败:', '打开目录失败: no xdg-open']]);
  });

  it('copies the token, reads "已复制" for 1.5 s after the last copy, and logs a refused clipboard', async () => {
    const { panel } = await openPanel(new FakeSettingsFiles(undefined, { config: { gateway: { auth: { token: 'secret-token' } } } }));
    const clipboard = { writeText: vi.fn(async () => {}) };
    await panel.security.copyToken(clipboard);
    expect(clipboard.writeText).toHaveBeenCalledWith('secret-token');
    expect(panel.state.gatewayTokenCopied).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    await panel.security.copyToken(clipboard);
    await vi.advanceTimersByTimeAsync(1499);
    expect(panel.state.gatewayTokenCopied).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(panel.state.gatewayTokenCopied).toBe(false);
    await panel.security.copyToken({ writeText: async () => { throw new Error('denied'); } });
    expect(panel.state.gatewayTokenCopied).toBe(false);
    expect(errors.mock.calls).toEqual([['复制失败:', 'denied']]);
  });

  it('hides a banner, and "立即重启" restarts the client only inside it', async () => {
    const { panel, bridge } = await openPanel();
    bridge.reply('plugin:process|restart', null);
    panel.store.set({ lanNeedsRestart: true, proxyNeedsRestart: true });
    panel.dismissBanner('proxyNeedsRestart');
    expect([panel.state.lanNeedsRestart, panel.state.proxyNeedsRestart]).toEqual([true, false]);
    panel.restartNow('lanNeedsRestart');
    expect(panel.state.lanNeedsRestart).toBe(false);
    await vi.waitFor(() => expect(bridge.commandsCalled()).toEqual(['plugin:process|restart']));
    uninstall();
    panel.store.set({ proxyNeedsRestart: true });
    panel.restartNow('proxyNeedsRestart');
    expect(panel.state.proxyNeedsRestart).toBe(false);
  });
});

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The document after a merge patch of objects and values (no nulls).
function patchOver(base: JsonObject, patch: JsonObject): JsonObject {
  const merged: JsonObject = structuredClone(base);
  for (const [key, value] of Object.entries(patch)) merged[key] = isObject(value) && isObject(merged[key]) ? patchOver(merged[key] as JsonObject, value) : value;
  return merged;
}

function memberOf(document: unknown, member: string): unknown {
  if (!isObject(document)) return undefined;
  if (member in document) return document[member];
  for (const value of Object.values(document)) {
    const found = memberOf(value, member);
    if (found !== undefined) return found;
  }
  return undefined;
}
