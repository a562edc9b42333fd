import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import { FakeSettingsFiles } from '../../../test/support/panels/system-settings/fake-settings-files';
import { initialSystemSettingsState } from './panel-state';
import { readAllowlist, readDesktopSettings, readGatewaySettings, readToolSettings } from './read-settings';
import { SystemSettingsController } from './system-settings-controller';
import { WriteQueue } from './write-queue';

describe('reading the stored settings', () => {
  it.each([
    { name: 'every valid tool setting', config: { tools: { exec: { security: 'full', ask: 'always' }, profile: 'coding', fs: { workspaceOnly: true, allowedDirs: ['/a', 3, null, '/b'] } } },
      read: { execSecurity: 'full', execAsk: 'always', toolProfile: 'coding', fsWorkspaceOnly: true, fsAllowedDirs: ['/a', '/b'] } },
    { name: 'choices in another letter case or unknown', config: { tools: { exec: { security: 'FULL', ask: 'sometimes' }, profile: 'Coding' } }, read: {} },
    { name: 'values of another type', config: { tools: { exec: { security: 1 }, fs: { workspaceOnly: 'yes', allowedDirs: '/a' } } }, read: {} },
    { name: 'a path through a null or a text', config: { tools: { exec: null, fs: 'x' } }, read: {} },
    { name: 'no tools at all', config: null, read: {} },
  ])('tools: $name', ({ config, read }) => {
    expect(readToolSettings(config)).toEqual(read);
  });

  it.each([
    { name: 'token and proxy', config: { gateway: { auth: { token: 't0k' } }, proxy: { enabled: true, http: 'http://p:1', https: 'https://p:2', noProxy: 'localhost' } },
      read: { gatewayToken: 't0k', proxyEnabled: true, proxyHttp: 'http://p:1', proxyHttps: 'https://p:2', proxyNoProxy: 'localhost' } },
    { name: 'members of another type', config: { gateway: { auth: { token: 42 } }, proxy: { enabled: 'true', http: null } }, read: {} },
  ])('gateway: $name', ({ config, read }) => {
    expect(readGatewaySettings(config)).toEqual(read);
  });

  it.each([
    { name: 'identity and LAN', desktop: { identity: { botName: 'Kit', userName: '老板', timezone: 'Europe/Paris' }, lanAccess: true },
      read: { botName: 'Kit', userName: '老板', timezone: 'Europe/Paris', lanAccess: true } },
    { name: 'empty, missing and null names fall back to their defaults', desktop: { identity: { botName: '', userName: null } },
      read: { botName: 'Dovaz', userName: '主人', timezone: 'Asia/Shanghai' } },
    { name: 'no identity member keeps the fields', desktop: { identity: null, lanAccess: 'on' }, read: {} },
    { name: 'a null document', desktop: null, read: {} },
  ])('desktop: $name', ({ desktop, read }) => {
    expect(readDesktopSettings(desktop)).toEqual(read);
  });

  it.each([
    { name: 'entries with a text pattern, id kept when a text', approvals: { agents: { main: { allowlist: [
      { id: 'a1', pattern: '/usr/bin/git', lastUsedCommand: 'git status' }, { pattern: 'C:\\tools\\rg.exe' }, { id: 'x' }, 'raw', { id: 7, pattern: '/bin/ls' },
    ] } } }, read: [{ id: 'a1', pattern: '/usr/bin/git' }, { id: '', pattern: 'C:\\tools\\rg.exe' }, { id: '', pattern: '/bin/ls' }] },
    { name: 'a list that is not a list', approvals: { agents: { main: { allowlist: {} } } }, read: [] },
    { name: 'missing levels', approvals: { agents: null }, read: [] },
  ])('allowlist: $name', ({ approvals, read }) => {
    expect(readAllowlist(approvals)).toEqual(read);
  });
});

describe('loading the panel', () => {
  let uninstall = () => {};
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    uninstall();
    vi.restoreAllMocks();
  });
  const panelWith = (bridge: FakeDesktopBridge) => {
    uninstall = bridge.install();
    return new SystemSettingsController(() => {}, new WriteQueue());
  };

  it('reads the three files and the start-at-log-in state into the cards', async () => {
    const files = new FakeSettingsFiles(undefined, {
      config: { tools: { exec: { security: 'deny' } }, gateway: { auth: { token: 'tok' } }, proxy: { enabled: true, http: 'http://p:1' } },
      desktop: { identity: { botName: 'Kit' }, lanAccess: true },
      approvals: { agents: { main: { allowlist: [{ id: 'a', pattern: '/bin/sh' }] } } },
    });
    files.autostart = true;
    const panel = panelWith(files.bridge);
    expect(panel.state.loading).toBe(true);
    await panel.attach();
    expect(panel.state).toMatchObject({
      loading: false, execSecurity: 'deny', gatewayToken: 'tok', proxyEnabled: true, proxyHttp: 'http://p:1',
      botName: 'Kit', userName: '主人', lanAccess: true, autoStart: true, allowlistEntries: [{ id: 'a', pattern: '/bin/sh' }],
    });
    expect(files.bridge.commandsCalled()).toEqual(['get_config', 'get_desktop_config', 'autostart_is_enabled', 'get_exec_approvals']);
    expect(errors).not.toHaveBeenCalled();
  });

  it('keeps the initial values outside the client, after the console line', async () => {
    const panel = new SystemSettingsController(() => {}, new WriteQueue());
    await panel.attach();
    expect(panel.state).toEqual({ ...initialSystemSettingsState(), loading: false });
    expect(errors).toHaveBeenCalledWith('加载配置失败:', expect.stringContaining('not available'));
  });

  it('goes on without the desktop settings, the start-at-log-in state or the approvals', async () => {
    const bridge = new FakeDesktopBridge()
      .reply('get_config', { tools: { profile: 'minimal' }, proxy: { enabled: true } })
      .fail('get_desktop_config', '解析桌面配置失败: bad')
      .fail('autostart_is_enabled', '检查自启状态失败: x')
      .fail('get_exec_approvals', '读取 exec-approvals.json 失败: y');
    const panel = panelWith(bridge);
    await panel.attach();
    expect(panel.state).toMatchObject({ loading: false, toolProfile: 'minimal', proxyEnabled: true, botName: 'Dovaz', autoStart: false, allowlistEntries: [] });
    expect(errors).not.toHaveBeenCalled();
  });

  it('applies nothing and reads no further when removed before the configuration arrives', async () => {
    const answer = deferred();
    const bridge = new FakeDesktopBridge().handle('get_config', () => answer.promise);
    const panel = panelWith(bridge);
    const load = panel.attach();
    await vi.waitFor(() => expect(bridge.commandsCalled()).toEqual(['get_config']));
    panel.detach();
    answer.resolve({ tools: { profile: 'coding' } });
    await load;
    expect(panel.state.loading).toBe(false);
    expect(panel.state.toolProfile).toBe('full');
    expect(bridge.commandsCalled()).toEqual(['get_config']);
  });

  it('leaves the loading flag to a newer load that replaced it', async () => {
    const first = deferred();
    let calls = 0;
    const bridge = new FakeDesktopBridge().handle('get_config', () => (++calls === 1 ? first.promise : new Promise(() => {})));
    const panel = panelWith(bridge);
    const stale = panel.attach();
    void panel.attach();
    first.resolve({});
    await stale;
    expect(panel.state.loading).toBe(true);
  });
});
