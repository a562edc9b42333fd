import { render } from 'lit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPanelDrafts } from '../../ui/panel-drafts';
import { FakeSettingsFiles } from '../../../test/support/panels/system-settings/fake-settings-files';
import './brimvale-system-settings';
import type { BrimvaleSystemSettings } from './brimvale-system-settings';
import { allowlistEntryName } from './security-card-view';
import { UpdateCardController, initialUpdateCardState, type UpdateCardState } from './update-card-controller';
import { renderUpdateCard } from './update-card-view';

let uninstall = () => {};
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  document.body.replaceChildren();
  forgetPanelDrafts();
  uninstall();
  vi.restoreAllMocks();
});

async function openPanel(files: FakeSettingsFiles) {
  uninstall = files.bridge.install();
  const element = document.createElement('brimvale-system-settings');
  document.body.append(element);
  await vi.waitFor(() => expect(element.panel.state.loading).toBe(false));
  await element.updateComplete;
  return element;
}

const root = (element: BrimvaleSystemSettings) => element.shadowRoot!;
const texts = (element: BrimvaleSystemSettings, selector: string) =>
  [...root(element).querySelectorAll(selector)].map((node) => node.textContent!.replace(/[ \t\n]+/g, ' ').trim());
const click = async (element: BrimvaleSystemSettings, selector: string) => {
  root(element).querySelector<HTMLElement>(selector)!.click();
  await element.updateComplete;
};

describe('<brimvale-system-settings>', () => {
  it('shows the five cards in order once loaded, with the allowlist sections in allowlist mode', async () => {
    const element = await openPanel(new FakeSettingsFiles(undefined, {
      approvals: { agents: { main: { allowlist: [{ id: 'a', pattern: 'C:\\Tools\\rg.exe' }] } } },
    }));
    expect(texts(element, '.panel-title')).toEqual(['系统设置']);
    expect(texts(element, '.card-title')).toEqual(['安全设置', '代理设置', '身份配置', '高级设置', '软件更新']);
    expect(texts(element, '.section-label')).toEqual([
      '执行安全模式\u00a0— 控制 AI 执行命令的权限级别',
      '命令审批\u00a0— 未知命令的处理方式',
      '命令白名单\u00a0— 已批准的可执行程序路径',
      '工具预设\u00a0— 控制 AI 可使用的工具范围',
      '文件访问控制\u00a0— 限制 AI 可访问的文件目录范围',
      '网络访问\u00a0— 控制 Gateway 服务的网络监听范围',
    ]);
    expect(texts(element, '.allowlist-name')).toEqual(['rg.exe']);
    expect(texts(element, '.choice--selected .choice-label')).toEqual(['白名单', '未知时确认', '全部']);

    await click(element, '.section--exec-security [data-value="deny"]');
    expect(texts(element, '.section-label').map((label) => label.split('\u00a0')[0])).toEqual(['执行安全模式', '工具预设', '文件访问控制', '网络访问']);
    expect(texts(element, '.choice--selected.tone-red .choice-label')).toEqual(['禁止执行']);
  });

  it('shows the gateway token hidden until asked, with "复制"; without a token, where to set it', async () => {
    const element = await openPanel(new FakeSettingsFiles(undefined, { config: { gateway: { auth: { token: 'abc123token' } } }, desktop: { lanAccess: true } }));
    expect(texts(element, '.token-label')).toEqual(['Gateway Token（其他设备连接时需要）']);
    expect(root(element).textContent).not.toContain('abc123token');
    expect(texts(element, '.copy-token-btn')).toEqual(['复制']);
    await click(element, '.reveal-token-btn');
    expect(texts(element, '.token')).toEqual(['abc123token']);

    element.panel.store.set({ gatewayToken: '' });
    await element.updateComplete;
    expect(texts(element, '.token-missing')).toEqual(['（未配置，请在配置文件中设置 gateway.auth.token）']);
    expect(root(element).querySelector('.copy-token-btn')).toBeNull();
  });

  it('turns LAN access on from its switch and shows the restart banner', async () => {
    const files = new FakeSettingsFiles();
    const element = await openPanel(files);
    await click(element, '.switch-row--lan-access .switch');
    await vi.waitFor(() => expect(element.panel.state.lanNeedsRestart).toBe(true));
    await element.updateComplete;
    expect(texts(element, '.restart-banner--lan .restart-banner-text')).toEqual(['设置已保存，重启后生效']);
    expect(files.desktop).toEqual({ lanAccess: true });
    await click(element, '.restart-banner--lan [data-action="later"]');
    expect(root(element).querySelector('.restart-banner')).toBeNull();
  });

  it('shows the proxy fields and badge only while the proxy is on', async () => {
    const element = await openPanel(new FakeSettingsFiles(undefined, { config: { proxy: { enabled: true, http: 'http://p:1' } } }));
    expect(texts(element, '.badge')).toEqual(['已启用']);
    expect(texts(element, '.field-label').slice(0, 3)).toEqual(['HTTP 代理', 'HTTPS 代理可选', '排除地址可选']);
    expect(root(element).querySelector<HTMLInputElement>('.field--proxyHttp input')!.value).toBe('http://p:1');
    element.panel.store.set({ proxyEnabled: false });
    await element.updateComplete;
    expect(texts(element, '.badge')).toEqual(['已禁用']);
    expect(root(element).querySelector('.field--proxyHttp')).toBeNull();
  });

  it('offers a stored time zone outside the list as it is', async () => {
    const element = await openPanel(new FakeSettingsFiles(undefined, { desktop: { identity: { timezone: 'Europe/Paris' } } }));
    const options = [...root(element).querySelectorAll<HTMLOptionElement>('.field--timezone option')].map((option) => option.value);
    expect(options).toEqual(['Asia/Shanghai', 'Asia/Hong_Kong', 'Asia/Tokyo', 'America/New_York', 'America/Los_Angeles', 'Europe/London', 'UTC', 'Europe/Paris']);
  });

  it('releases the update state when removed', async () => {
    const files = new FakeSettingsFiles();
    files.bridge.reply('desktop_check_for_update', { version: '0.4.0' }).reply('desktop_clear_pending_update', null);
    const element = await openPanel(files);
    await element.panel.update._handleCheckUpdate();
    element.remove();
    await vi.waitFor(() => expect(files.bridge.commandsCalled().at(-1)).toBe('desktop_clear_pending_update'));
  });
});

describe('the update card views', () => {
  const card = new UpdateCardController(() => {});
  it.each<{ name: string; state: Partial<UpdateCardState>; shown: string[]; button: string | null; disabled?: boolean }>([
    { name: 'idle', state: {}, shown: ['点击按钮检查是否有新版本可用'], button: '检查更新' },
    { name: 'checking', state: { updateChecking: true }, shown: ['点击按钮检查是否有新版本可用'], button: '检查中…', disabled: true },
    { name: 'up to date', state: { updateDone: true }, shown: ['✅ 当前已是最新版本'], button: '检查更新' },
    { name: 'check failed', state: { updateError: '检查更新失败: x' }, shown: ['点击按钮检查是否有新版本可用', '❌ 检查更新失败: x'], button: '检查更新' },
    { name: 'update found', state: { updateAvailable: true, updateVersion: '0.4.0', updateNotes: '说明' }, shown: ['🎉 发现新版本 v0.4.0', '说明'], button: '下载更新' },
    { name: 'downloading', state: { updateAvailable: true, updateDownloading: true, updateVersion: '0.4.0', updateProgress: 42 }, shown: ['正在下载 v0.4.0...', '42%'], button: null },
    { name: 'downloaded', state: { updateAvailable: true, updateInstalled: true }, shown: ['✅ 更新已下载完成，重启后生效'], button: '重启应用' },
    { name: 'restarting', state: { updateInstalled: true, updateRestarting: true, updateError: '' }, shown: ['✅ 更新已下载完成，重启后生效'], button: '重启中…', disabled: true },
  ])('$name', ({ state, shown, button, disabled = false }) => {
    const container = document.createElement('div');
    render(renderUpdateCard({ ...initialUpdateCardState(), ...state }, card), container);
    const lines = [...container.querySelectorAll('.update-message, .update-notes, .update-error, .progress-text')].map((node) => node.textContent!.trim());
    expect(lines).toEqual(shown);
    const buttons = [...container.querySelectorAll<HTMLButtonElement>('.update-view button')];
    expect(buttons.map((node) => node.textContent!.trim())).toEqual(button === null ? [] : [button]);
    if (button !== null) expect(buttons[0].disabled).toBe(disabled);
  });
});

describe('allowlist tile names', () => {
  it.each([
    ['/usr/bin/git', 'git'],
    ['C:\\Program Files\\nodejs\\node.exe', 'node.exe'],
    ['/opt/tools/', '/opt/tools/'],
    ['rg', 'rg'],
  ])('%s shows as %s', (pattern, name) => {
    expect(allowlistEntryName(pattern)).toBe(name);
  });
});
