import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPanelDrafts } from '../../ui/panel-drafts';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import { ChannelEditorController } from './channel-editor-controller';
import type { ChannelConfig } from '../../desktop/commands';

const channel = (type: string, config: Record<string, unknown> = {}, enabled = false): ChannelConfig => ({ id: type, channel_type: type, enabled, config });

// The client's answer, in its own order: telegram is the only configured one.
const stored = (): ChannelConfig[] => [
  channel('telegram', { botToken: 'bot-1', userId: '42', dmPolicy: '', allowFrom: '1, 2' }, true),
  channel('discord'),
  channel('slack'),
  channel('feishu'),
  channel('whatsapp'),
  channel('imessage'),
  channel('wecom'),
  channel('dingtalk'),
  channel('qqbot', { appId: '1', clientSecret: '', clientSecretFile: '/run/qq-secret', markdownSupport: false, dmPolicy: 'open' }, true),
];

const request = (code: string, id: string | null = 'user-1') => ({ code, id, createdAt: '2024-05-01T08:00:00Z', meta: null });

// Lets every answer of the fake bridge arrive (no timer moves).
async function settle() {
  for (let hop = 0; hop < 50; hop += 1) await Promise.resolve();
}

let bridge: FakeDesktopBridge;
let uninstall: () => void;
let connected: ChannelEditorController[] = [];

function openEditor() {
  const host = { addController: vi.fn(), removeController: vi.fn(), requestUpdate: vi.fn(), updateComplete: Promise.resolve(true) };
  const alert = vi.fn();
  const editor = new ChannelEditorController(host, { alert });
  editor.hostConnected();
  connected.push(editor);
  return { editor, alert };
}

async function loaded() {
  const opened = openEditor();
  await settle();
  return opened;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge = new FakeDesktopBridge()
    .handle('get_channels_config', () => stored())
    .handle('save_channel_config', ({ channel: saved }) => `${(saved as ChannelConfig).channel_type} 配置已保存`)
    .handle('clear_channel_config', ({ channelId }) => `${String(channelId)} 配置已清空`)
    .reply('list_pairing_requests', [request('ABCD1234'), request('WXYZ9876', null)]);
  uninstall = bridge.install();
});

afterEach(() => {
  for (const editor of connected) editor.hostDisconnected();
  connected = [];
  forgetPanelDrafts();
  uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('loading and selecting', () => {
  it('lists the channels in display order, selects the first configured one and builds its form', async () => {
    const { editor } = openEditor();
    expect(editor.loading).toBe(true);
    await settle();
    expect(editor.loading).toBe(false);
    expect(editor.channels.map((entry) => entry.id)).toEqual(['wecom', 'dingtalk', 'feishu', 'whatsapp', 'discord', 'slack', 'imessage', 'telegram', 'qqbot']);
    expect(editor.selectedChannel).toBe('telegram');
    expect(editor.configForm).toEqual({ botToken: 'bot-1', userId: '42', dmPolicy: '', groupPolicy: '', allowFrom: '1, 2', groupAllowFrom: '' });
    expect(editor.selectedChannelConfig).toEqual(stored()[0].config);
  });

  it.each([
    { name: 'nothing configured selects the first listed', answer: () => stored().map((entry) => ({ ...entry, enabled: false })), selected: 'wecom' },
    { name: 'an empty list selects nothing', answer: () => [], selected: null },
    { name: 'a failed load selects nothing', answer: () => { throw '读取配置文件失败: denied'; }, selected: null },
  ])('$name', async ({ answer, selected }) => {
    bridge.handle('get_channels_config', answer);
    const { editor } = await loaded();
    expect([editor.loading, editor.selectedChannel]).toEqual([false, selected]);
    expect(bridge.callsOf('list_pairing_requests')).toEqual([]);
  });

  it('writes a failed load to the console and keeps the shown list', async () => {
    const { editor } = await loaded();
    bridge.fail('get_channels_config', '读取配置文件失败: denied');
    await expect(editor.fetchChannels()).resolves.toBeNull();
    expect(editor.channels).toHaveLength(9);
    expect(console.error).toHaveBeenCalledWith('获取渠道配置失败:', '读取配置文件失败: denied');
  });

  it('a switch resets the result, the approval and the pairing list, and polls only where pairing shows', async () => {
    const { editor } = await loaded();
    editor.testResult = { success: true, message: 'x', error: null };
    editor.pairing.approveCode = 'abc';
    expect(editor.pairing.pairingRequests).toHaveLength(2);
    editor.handleChannelSelect('wecom');
    expect([editor.testResult, editor.pairing.approveCode, editor.pairing.pairingRequests, editor.showsPairing]).toEqual([null, '', [], false]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('list_pairing_requests')).toEqual([{ channel: 'telegram' }]);
  });
});

describe('changing channel', () => {
  it.each([
    { name: 'hides the revealed passwords and the open "确定清空？"', to: 'qqbot', revealed: [], confirm: false },
    { name: 'keeps both when the same channel is selected again', to: 'telegram', revealed: ['botToken'], confirm: true },
  ])('$name', async ({ to, revealed, confirm }) => {
    const { editor } = await loaded();
    editor.togglePasswordVisibility('botToken');
    editor.handleShowClearConfirm();
    editor.handleChannelSelect(to);
    expect([[...editor.visiblePasswords], editor.showClearConfirm]).toEqual([revealed, confirm]);
  });

  it('"确定" after a change clears nothing of the channel left', async () => {
    const { editor } = await loaded();
    editor.handleShowClearConfirm();
    editor.handleChannelSelect('qqbot');
    expect(editor.showClearConfirm).toBe(false);
    editor.handleShowClearConfirm();
    await editor.handleClearConfig();
    expect(bridge.callsOf('clear_channel_config')).toEqual([{ channelId: 'qqbot' }]);
  });
});

describe('saving', () => {
  it('merges the form over the stored members and selects the saved channel again', async () => {
    const { editor } = await loaded();
    editor.handleChannelSelect('qqbot');
    editor.setField('appId', ' 20240501 ');
    editor.setField('markdownSupport', '');
    editor.setField('allowFrom', '111, 222');
    await editor.handleSave();
    expect(bridge.callsOf('save_channel_config')).toEqual([{
      channel: {
        id: 'qqbot',
        channel_type: 'qqbot',
        enabled: true,
        // The blank secret and the select left at "请选择..." go; the secret file passes through.
        config: { appId: '20240501', clientSecretFile: '/run/qq-secret', dmPolicy: 'open', allowFrom: '111, 222' },
      },
    }]);
    expect(bridge.commandsCalled().filter((command) => command === 'get_channels_config')).toHaveLength(2);
    expect(editor.selectedChannel).toBe('qqbot');
    expect(editor.testResult).toEqual({ success: true, message: '配置保存成功', error: null });
    expect(editor.saving).toBe(false);
  });

  it('sends a blank test target empty, so the client clears it', async () => {
    const { editor } = await loaded();
    editor.setField('userId', '  ');
    editor.setField('groupPolicy', 'allowlist');
    await editor.handleSave();
    expect(bridge.callsOf('save_channel_config')[0]).toMatchObject({ channel: { config: { botToken: 'bot-1', userId: '', groupPolicy: 'allowlist', allowFrom: '1, 2' } } });
  });

  it.each([
    { name: 'a blank required field', field: 'botToken', text: ' ', message: 'Bot Token is required' },
    { name: 'open without *', field: 'dmPolicy', text: 'open', message: '开放模式需要在私聊白名单中添加 *' },
  ])('shows a validation error ($name) and sends nothing', async ({ field, text, message }) => {
    const { editor } = await loaded();
    editor.setField(field, text);
    await editor.handleSave();
    expect(editor.testResult).toEqual({ success: false, message, error: null });
    expect(bridge.callsOf('save_channel_config')).toEqual([]);
    expect(editor.saving).toBe(false);
  });

  it('keeps the list and the form when the re-read after a save fails, so a second save sends them again', async () => {
    const { editor } = await loaded();
    editor.setField('allowFrom', '7');
    bridge.fail('get_channels_config', '读取配置文件失败: busy');
    await editor.handleSave();
    expect(editor.testResult).toEqual({ success: true, message: '配置保存成功', error: null });
    expect(editor.channels.map((entry) => entry.id)).toContain('telegram');
    expect(editor.configForm).toMatchObject({ botToken: 'bot-1', allowFrom: '7' });
    await editor.handleSave();
    const [first, second] = bridge.callsOf('save_channel_config');
    expect(second).toEqual(first);
    expect(first).toMatchObject({ channel: { config: { botToken: 'bot-1', userId: '42', allowFrom: '7' } } });
  });

  it('shows a failed save with the client\'s error text', async () => {
    bridge.fail('save_channel_config', '写入配置文件失败: disk full');
    const { editor } = await loaded();
    await editor.handleSave();
    expect(editor.testResult).toEqual({ success: false, message: '配置保存失败', error: '写入配置文件失败: disk full' });
    expect(console.error).toHaveBeenCalledWith('Save failed:', '写入配置文件失败: disk full');
  });
});

describe('clearing and the quick test', () => {
  it('clears the selected channel after the inline confirmation and names it by its row', async () => {
    const { editor } = await loaded();
    editor.handleChannelSelect('wecom');
    editor.handleShowClearConfirm();
    expect(editor.showClearConfirm).toBe(true);
    editor.handleCancelClear();
    expect([editor.showClearConfirm, bridge.callsOf('clear_channel_config')]).toEqual([false, []]);

    editor.handleShowClearConfirm();
    const clearing = editor.handleClearConfig();
    expect([editor.showClearConfirm, editor.clearing]).toEqual([false, true]);
    await clearing;
    expect(bridge.callsOf('clear_channel_config')).toEqual([{ channelId: 'wecom' }]);
    expect(editor.testResult).toEqual({ success: true, message: '企业微信 配置已清空', error: null });
    expect([editor.clearing, editor.selectedChannel]).toEqual([false, 'wecom']);
  });

  it('shows a failed clear', async () => {
    bridge.fail('clear_channel_config', '写入配置文件失败: read-only');
    const { editor } = await loaded();
    await editor.handleClearConfig();
    expect(editor.testResult).toEqual({ success: false, message: '清空失败', error: '写入配置文件失败: read-only' });
    expect(editor.configForm.botToken).toBe('bot-1');
  });

  it.each([
    {
      name: 'a reply',
      setup: (fake: FakeDesktopBridge) => fake.reply('test_channel', { success: false, channel: 'telegram', message: 'telegram 未配置', error: '请先配置' }),
      shown: { success: false, message: 'telegram 未配置', error: '请先配置' },
    },
    {
      name: 'a reply without error',
      setup: (fake: FakeDesktopBridge) => fake.reply('test_channel', { success: true, channel: 'telegram', message: 'telegram 状态正常 (运行中)', error: null }),
      shown: { success: true, message: 'telegram 状态正常 (运行中)', error: null },
    },
    {
      name: 'a failure',
      setup: (fake: FakeDesktopBridge) => fake.fail('test_channel', 'Command test_channel not allowed by ACL'),
      shown: { success: false, message: '测试失败', error: 'Command test_channel not allowed by ACL' },
    },
  ])('the quick test shows $name', async ({ setup, shown }) => {
    setup(bridge);
    const { editor } = await loaded();
    await editor.handleQuickTest();
    expect(bridge.callsOf('test_channel')).toEqual([{ channelType: 'telegram' }]);
    expect([editor.testResult, editor.testing]).toEqual([shown, false]);
  });
});

describe('pairing requests', () => {
  it('polls every 30 s while the block shows; switching the policy to open hides it and empties the list', async () => {
    const { editor } = await loaded();
    expect(editor.showsPairing).toBe(true);
    expect(editor.pairing.pairingRequests.map((entry) => entry.code)).toEqual(['ABCD1234', 'WXYZ9876']);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.callsOf('list_pairing_requests')).toHaveLength(2);

    editor.setField('dmPolicy', 'open');
    expect([editor.showsPairing, editor.pairing.pairingRequests]).toEqual([false, []]);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(bridge.callsOf('list_pairing_requests')).toHaveLength(2);

    editor.setField('dmPolicy', 'pairing');
    await settle();
    expect(bridge.callsOf('list_pairing_requests')).toHaveLength(3);
  });

  it('drops a reply that arrives after another channel was selected', async () => {
    const { editor } = await loaded();
    const late = deferred<unknown>();
    bridge.handle('list_pairing_requests', ({ channel: id }) => (id === 'telegram' ? late.promise : [request('WHATS001')]));
    void editor.pairing._fetchPairingRequests('telegram');
    await settle();
    expect(editor.pairing.pairingLoading).toBe(true);
    editor.handleChannelSelect('whatsapp');
    await settle();
    late.resolve([request('LATE0001')]);
    await settle();
    expect(editor.selectedChannel).toBe('whatsapp');
    expect(editor.pairing.pairingRequests.map((entry) => entry.code)).toEqual(['WHATS001']);
  });

  it('keeps only the latest of two fetches, whose end alone clears the loading flag', async () => {
    const { editor } = await loaded();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    bridge.handle('list_pairing_requests', () => answers[call++].promise);
    void editor.pairing._fetchPairingRequests('telegram');
    void editor.pairing._fetchPairingRequests('telegram');
    await settle();
    answers[1].resolve([request('NEWER001')]);
    await settle();
    expect(editor.pairing.pairingLoading).toBe(false);
    answers[0].reject('gateway busy');
    await settle();
    expect([editor.pairing.pairingRequests.map((entry) => entry.code), editor.pairing.pairingError]).toEqual([['NEWER001'], null]);
  });

  it('shows a failed fetch as a refresh error', async () => {
    bridge.fail('list_pairing_requests', 'pairing list returned empty JSON output for telegram');
    const { editor } = await loaded();
    expect([editor.pairing.pairingError, editor.pairing.pairingLoading]).toEqual(['刷新失败，请稍后重试', false]);
    expect(console.error).toHaveBeenCalledWith('获取配对请求失败:', 'pairing list returned empty JSON output for telegram');
  });

  it('approves a code trimmed and upper-cased, drops it from the list, empties the input, then fetches again', async () => {
    const { editor } = await loaded();
    const refetch = deferred<unknown>();
    bridge.reply('approve_pairing_code', { success: true, message: 'Approved abcd1234' })
      .handle('list_pairing_requests', () => refetch.promise);
    editor.pairing.setApproveCode(' abcd1234 ');
    await editor.pairing._handleApproveCode('telegram', editor.pairing.approveCode);
    expect(bridge.callsOf('approve_pairing_code')).toEqual([{ channel: 'telegram', code: 'ABCD1234' }]);
    expect(editor.pairing.approveResult).toEqual({ success: true, message: 'Approved abcd1234' });
    expect(editor.pairing.pairingRequests.map((entry) => entry.code)).toEqual(['WXYZ9876']);
    expect([editor.pairing.approveCode, editor.pairing.approveLoading]).toEqual(['', false]);
    expect(bridge.callsOf('list_pairing_requests')).toHaveLength(2);
    refetch.resolve([]);
  });

  it.each([
    { name: 'a refused code', setup: (fake: FakeDesktopBridge) => fake.reply('approve_pairing_code', { success: false, message: '审批失败: unknown code' }), shown: { success: false, message: '审批失败: unknown code' } },
    { name: 'a failed call', setup: (fake: FakeDesktopBridge) => fake.fail('approve_pairing_code', 'Command approve_pairing_code not found'), shown: { success: false, message: 'Command approve_pairing_code not found' } },
  ])('keeps the list and the input on $name', async ({ setup, shown }) => {
    setup(bridge);
    const { editor } = await loaded();
    editor.pairing.setApproveCode('abcd1234');
    await editor.pairing._handleApproveCode('telegram', 'abcd1234');
    expect(editor.pairing.approveResult).toEqual(shown);
    expect([editor.pairing.pairingRequests.length, editor.pairing.approveCode]).toEqual([2, 'abcd1234']);
  });

  it('ignores a blank code and a second approval while one runs, and drops an approval after a switch', async () => {
    const { editor } = await loaded();
    const answer = deferred<unknown>();
    bridge.handle('approve_pairing_code', () => answer.promise);
    await editor.pairing._handleApproveCode('telegram', '   ');
    void editor.pairing._handleApproveCode('telegram', 'abcd1234');
    void editor.pairing._handleApproveCode('telegram', 'wxyz9876');
    await settle();
    expect(bridge.callsOf('approve_pairing_code')).toEqual([{ channel: 'telegram', code: 'ABCD1234' }]);
    editor.handleChannelSelect('discord');
    answer.resolve({ success: true, message: 'Approved' });
    await settle();
    expect([editor.pairing.approveResult, editor.pairing.approveLoading]).toEqual([null, false]);
  });
});

describe('the WhatsApp log-in', () => {
  const loggedIn = { success: true, channel: 'whatsapp', message: 'whatsapp 状态正常 (已链接)', error: null };
  const waiting = { success: false, channel: 'whatsapp', message: 'whatsapp 等待扫码登录', error: '请先扫码登录 whatsapp，然后重试' };

  it('polls the channel test every 3 s and stops at the first success', async () => {
    const answers = [waiting, 'thrown', loggedIn];
    bridge.reply('start_channel_login', '已启动 WhatsApp 登录终端')
      .handle('test_channel', () => {
        const answer = answers.shift() ?? loggedIn;
        if (answer === 'thrown') throw 'Command test_channel not found';
        return answer;
      });
    const { editor, alert } = await loaded();
    editor.handleChannelSelect('whatsapp');
    await editor.whatsAppLogin.handleWhatsAppLogin();
    expect(bridge.callsOf('start_channel_login')).toEqual([{ channelType: 'whatsapp' }]);
    expect(alert).toHaveBeenCalledWith('请在弹出的终端窗口中扫描二维码完成登录\n\n登录成功后界面会自动更新');
    expect(editor.whatsAppLogin.loginLoading).toBe(true);

    await vi.advanceTimersByTimeAsync(9_000);
    expect(bridge.callsOf('test_channel')).toHaveLength(3);
    expect(editor.whatsAppLogin.loginLoading).toBe(false);
    expect(editor.testResult).toEqual({ success: true, message: 'WhatsApp 登录成功！', error: null });
    expect(editor.selectedChannel).toBe('whatsapp');
    const loads = bridge.commandsCalled().filter((command) => command === 'get_channels_config').length;
    expect(loads).toBe(2);

    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('test_channel')).toHaveLength(3);
  });

  it('gives up quietly after 60 s without a success', async () => {
    bridge.reply('start_channel_login', '已启动 WhatsApp 登录终端').reply('test_channel', waiting);
    const { editor } = await loaded();
    editor.handleChannelSelect('whatsapp');
    await editor.whatsAppLogin.handleWhatsAppLogin();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(editor.whatsAppLogin.loginLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    const polls = bridge.callsOf('test_channel').length;
    expect([editor.whatsAppLogin.loginLoading, editor.testResult, polls]).toEqual([false, null, 20]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.callsOf('test_channel')).toHaveLength(polls);
  });

  it('alerts a failed start and enables the button again', async () => {
    bridge.fail('start_channel_login', '不支持 whatsapp 的登录向导');
    const { editor, alert } = await loaded();
    await editor.whatsAppLogin.handleWhatsAppLogin();
    expect(alert).toHaveBeenCalledWith('启动登录失败: 不支持 whatsapp 的登录向导');
    expect(editor.whatsAppLogin.loginLoading).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.callsOf('test_channel')).toEqual([]);
  });
});

describe('leaving the tab', () => {
  it('stops the pairing poll, the log-in poll and its time-out', async () => {
    bridge.reply('start_channel_login', '已启动 WhatsApp 登录终端').reply('test_channel', { success: false, message: 'whatsapp 等待扫码登录' });
    const { editor } = await loaded();
    await editor.whatsAppLogin.handleWhatsAppLogin();
    editor.hostDisconnected();
    const before = bridge.commandsCalled().length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(bridge.commandsCalled()).toHaveLength(before);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('starts no poll for a log-in or a save that answers after it', async () => {
    const login = deferred<unknown>();
    const save = deferred<unknown>();
    bridge.handle('start_channel_login', () => login.promise).handle('save_channel_config', () => save.promise);
    const { editor } = await loaded();
    void editor.whatsAppLogin.handleWhatsAppLogin();
    void editor.handleSave();
    await settle();
    editor.hostDisconnected();
    login.resolve('已启动 WhatsApp 登录终端');
    save.resolve('telegram 配置已保存');
    await settle();
    expect([vi.getTimerCount(), editor.whatsAppLogin.loginLoading]).toEqual([0, false]);
  });

  it('aborts the load: a late channel list selects nothing and polls nothing', async () => {
    const answer = deferred<unknown>();
    bridge.handle('get_channels_config', () => answer.promise);
    const { editor } = openEditor();
    await settle();
    editor.hostDisconnected();
    answer.resolve(stored());
    await settle();
    expect([editor.selectedChannel, editor.loading]).toEqual([null, false]);
    expect(bridge.callsOf('list_pairing_requests')).toEqual([]);
  });

  it('a reconnect loads again and leaves the loading flag to the newer load', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    bridge.handle('get_channels_config', () => answers[call++].promise);
    const { editor } = openEditor();
    await settle();
    editor.hostDisconnected();
    editor.hostConnected();
    await settle();
    answers[0].resolve(stored());
    await settle();
    expect(editor.loading).toBe(true);
    answers[1].resolve(stored());
    await settle();
    expect([editor.loading, editor.selectedChannel]).toEqual([false, 'telegram']);
  });
  it('holds unsaved edits while its form differs from the selected channel\'s saved configuration', async () => {
    const { editor } = await loaded();
    expect([editor.selectedChannel, editor.formDirty]).toEqual(['telegram', false]);
    editor.setField('userId', '43');
    expect(editor.formDirty).toBe(true);
    editor.setField('userId', '42');
    expect(editor.formDirty).toBe(false);
  });
  it('asks before another channel replaces unsaved input; declined, the input stays; confirmed, the channel shows', async () => {
    const { editor } = await loaded();
    editor.chooseChannel('qqbot');
    expect([editor.selectedChannel, editor.pendingChannel]).toEqual(['qqbot', null]);
    editor.chooseChannel('telegram');
    editor.setField('userId', '43');
    editor.chooseChannel('qqbot');
    expect([editor.selectedChannel, editor.pendingChannel, editor.configForm.userId]).toEqual(['telegram', 'qqbot', '43']);
    editor.answerChannelSwitch(false);
    expect([editor.selectedChannel, editor.pendingChannel, editor.configForm.userId]).toEqual(['telegram', null, '43']);
    editor.chooseChannel('qqbot');
    editor.answerChannelSwitch(true);
    expect([editor.selectedChannel, editor.pendingChannel, editor.formDirty]).toEqual(['qqbot', null, false]);
  });
});
