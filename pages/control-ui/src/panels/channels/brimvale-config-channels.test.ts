import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPanelDrafts } from '../../ui/panel-drafts';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import { BrimvaleConfigChannels } from './brimvale-config-channels';
import type { ChannelConfig } from '../../desktop/commands';

const channel = (type: string, config: Record<string, unknown> = {}, enabled = false): ChannelConfig => ({ id: type, channel_type: type, enabled, config });

let bridge: FakeDesktopBridge;
let uninstall: () => void;

async function settle(element: BrimvaleConfigChannels) {
  for (let hop = 0; hop < 50; hop += 1) await Promise.resolve();
  await element.updateComplete;
}

async function openEditor() {
  const element = document.createElement('brimvale-config-channels');
  document.body.append(element);
  await settle(element);
  const root = element.shadowRoot!;
  const text = (selector: string) => root.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim();
  const all = (selector: string) => [...root.querySelectorAll(selector)].map((node) => node.textContent!.replace(/\s+/g, ' ').trim());
  const click = async (selector: string) => {
    root.querySelector<HTMLElement>(selector)!.click();
    await settle(element);
  };
  return { element, root, text, all, click };
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeDesktopBridge()
    .reply('get_channels_config', [
      channel('telegram', { botToken: 'bot-1', dmPolicy: '', requireMention: true }, true),
      channel('whatsapp', {}, true),
      channel('wecom'),
      channel('mystery', {}, true),
    ])
    .reply('list_pairing_requests', [{ code: 'ABCD1234', id: 'user-1', createdAt: '2024-05-01', meta: null }, { code: 'WXYZ9876', id: null, createdAt: null, meta: null }])
    .reply('approve_pairing_code', { success: true, message: 'Approved' });
  uninstall = bridge.install();
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
  forgetPanelDrafts();
  uninstall();
  vi.useRealTimers();
});

describe('brimvale-config-channels', () => {
  it('is defined once and shows the list with each channel\'s status, then the selected channel\'s card', async () => {
    expect(customElements.get('brimvale-config-channels')).toBe(BrimvaleConfigChannels);
    const { text, all, root } = await openEditor();
    expect(text('.sidebar h3')).toBe('平台列表');
    expect(all('.channel')).toEqual(['企业微信 未配置', 'WhatsApp ✓ 已配置', 'Telegram ✓ 已配置', '未知平台 ✓ 已配置']);
    expect(root.querySelector('.channel--selected')?.getAttribute('data-channel')).toBe('whatsapp');
    expect(text('.card-header h2')).toBe('WhatsApp 配置');
    expect(text('.notice')).toContain('登录时会弹出控制台二维码。连接终端或者运行 CLI `brimvale channels login --channel whatsapp`');
  });

  it('renders the fields: required mark, filled mark, selects with "请选择...", password toggles', async () => {
    const { root, text, all, click } = await openEditor();
    await click('[data-channel="telegram"]');
    expect(text('.field[data-key="botToken"] label')).toBe('Bot Token*✓');
    expect(text('.field[data-key="userId"] label')).toBe('User ID');
    expect(all('.field[data-key="groupPolicy"] option')).toEqual(['请选择...', '白名单', '开放', '禁用']);
    expect(root.querySelector<HTMLSelectElement>('.field[data-key="groupPolicy"] select')!.value).toBe('');
    expect(root.querySelector('.notice')).toBeNull();

    const token = () => root.querySelector<HTMLInputElement>('.field[data-key="botToken"] input')!;
    expect([token().type, root.querySelector('[data-toggle="botToken"]')!.getAttribute('title')]).toEqual(['password', '显示']);
    await click('[data-toggle="botToken"]');
    expect([token().type, root.querySelector('[data-toggle="botToken"]')!.getAttribute('title')]).toEqual(['text', '隐藏']);

    const policy = root.querySelector<HTMLSelectElement>('.field[data-key="dmPolicy"] select')!;
    policy.value = 'open';
    policy.dispatchEvent(new Event('change'));
    await settle(root.host as BrimvaleConfigChannels);
    expect(root.querySelector('.pairing')).toBeNull();
  });

  it('shows the pairing block with its requests and approves a typed code on Enter', async () => {
    const { root, text, all, click, element } = await openEditor();
    await click('[data-channel="telegram"]');
    expect(text('.pairing h3')).toBe('配对请求');
    expect(all('.request')).toEqual(['ABCD1234 user-1 · 2024-05-01 通过', 'WXYZ9876 未知用户 通过']);
    const input = root.querySelector<HTMLInputElement>('.approve input')!;
    expect(input.placeholder).toBe('输入配对码（如 ABCD1234）');
    expect(root.querySelector<HTMLButtonElement>('[data-action="approve-code"]')!.disabled).toBe(true);
    input.value = ' wxyz9876';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle(element);
    expect(bridge.callsOf('approve_pairing_code')).toEqual([{ channel: 'telegram', code: 'WXYZ9876' }]);
    expect(text('.pairing .tone--success')).toBe('Approved');
  });

  it('asks inline before clearing and shows the result block', async () => {
    bridge.reply('clear_channel_config', 'wecom 配置已清空');
    const { root, text, click } = await openEditor();
    await click('[data-channel="wecom"]');
    await click('[data-action="clear"]');
    expect(text('.confirm')).toBe('确定清空？ 确定 取消');
    await click('[data-action="cancel-clear"]');
    expect(root.querySelector('.confirm')).toBeNull();
    await click('[data-action="clear"]');
    await click('[data-action="confirm-clear"]');
    expect(text('.result')).toBe('企业微信 配置已清空');
    expect(root.querySelector('.result')!.classList.contains('tone--success')).toBe(true);
  });

  it.each([
    { action: 'save', command: 'save_channel_config', channelId: 'telegram' },
    { action: 'test', command: 'test_channel', channelId: 'telegram' },
    { action: 'whatsapp-login', command: 'start_channel_login', channelId: 'whatsapp' },
  ])('disables $action while its command runs', async ({ action, command, channelId }) => {
    const answer = deferred<unknown>();
    bridge.reply('test_channel', { success: false, message: 'whatsapp 等待扫码登录' }).handle(command, () => answer.promise);
    vi.stubGlobal('alert', vi.fn());
    const { root, click, element } = await openEditor();
    await click(`[data-channel="${channelId}"]`);
    const button = () => root.querySelector<HTMLButtonElement>(`[data-action="${action}"]`)!;
    await click(`[data-action="${action}"]`);
    expect(button().disabled).toBe(true);
    answer.resolve(action === 'test' ? { success: true, message: 'telegram 状态正常 (已配置)' } : 'done');
    await settle(element);
    // The log-in stays busy while it polls for the scan.
    expect(button().disabled).toBe(action === 'whatsapp-login');
  });

  it('asks to pick a channel when there is none to select', async () => {
    bridge.reply('get_channels_config', []);
    const { text } = await openEditor();
    expect(text('.content')).toBe('请选择平台频道进行配置');
  });
});
