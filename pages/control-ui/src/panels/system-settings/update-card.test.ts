import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDesktopBridge } from '../../../test/support/desktop/fake-bridge';
import { DownloadProgress } from './download-progress';
import { SystemSettingsController } from './system-settings-controller';
import { NATIVE_INTERFACE_UNAVAILABLE, RESTART_BY_HAND, UpdateCardController, initialUpdateCardState } from './update-card-controller';
import { WriteQueue } from './write-queue';

let uninstall = () => {};
let logs: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  logs = vi.spyOn(console, 'log').mockImplementation(() => {});
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

const UPDATE = { version: '0.4.0', body: '修复若干问题' };
const started = (contentLength: unknown) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength?: number) => ({ event: 'Progress', data: chunkLength === undefined ? {} : { chunkLength } });
const FINISHED = { event: 'Finished' };

function install(bridge: FakeDesktopBridge) {
  uninstall = bridge.install();
  return bridge;
}

/** A bridge whose check finds UPDATE and whose download sends `messages`, then answers. */
function updateBridge(messages: unknown[] = [started(10), chunk(10), FINISHED]) {
  const bridge: FakeDesktopBridge = new FakeDesktopBridge()
    .reply('desktop_check_for_update', UPDATE)
    .handle('desktop_download_update', async ({ onEvent }) => {
      for (const message of messages) await bridge.sendToChannel(onEvent, message);
      return null;
    })
    .reply('desktop_clear_downloaded_update', null)
    .reply('desktop_clear_pending_update', null)
    .reply('start_service', '服务已启动，端口: 28789');
  return install(bridge);
}

async function downloaded(bridge = updateBridge()) {
  const card = new UpdateCardController(() => {});
  await card._handleCheckUpdate();
  await card._handleDownloadUpdate();
  bridge.calls.length = 0;
  return card;
}

describe('download progress', () => {
  it.each([
    { name: 'a known size, rounded halves up and capped at 100', messages: [started(1000), chunk(250), chunk(5), chunk(1000), FINISHED], shown: [null, 25, 26, 100, 100] },
    { name: 'no content length: 0 until "Finished"', messages: [started(null), chunk(10), chunk(10), FINISHED], shown: [null, null, null, 100] },
    { name: '"Started" without data, a chunk without length', messages: [{ event: 'Started' }, chunk(), FINISHED], shown: [null, null, 100] },
    { name: 'a later "Started" begins counting anew', messages: [started(100), chunk(60), started(200), chunk(60)], shown: [null, 60, null, 30] },
    { name: 'messages of another form', messages: [null, 'Finished', { event: 'Other' }], shown: [null, null, null] },
  ])('$name', ({ messages, shown }) => {
    const progress = new DownloadProgress();
    expect(messages.map((message) => progress.take(message))).toEqual(shown);
  });
});

describe('the update check', () => {
  it.each([
    { name: 'an update', setup: (b: FakeDesktopBridge) => b.reply('desktop_check_for_update', UPDATE),
      shown: { updateAvailable: true, updateVersion: '0.4.0', updateNotes: '修复若干问题' }, found: 1 },
    { name: 'an update without version or notes', setup: (b: FakeDesktopBridge) => b.reply('desktop_check_for_update', { version: '', body: null }),
      shown: { updateAvailable: true, updateVersion: '未知', updateNotes: '' }, found: 1 },
    { name: 'none', setup: (b: FakeDesktopBridge) => b.reply('desktop_check_for_update', null),
      shown: { updateDone: true, updateAvailable: false }, found: null },
    { name: 'a failure', setup: (b: FakeDesktopBridge) => b.fail('desktop_check_for_update', '检查更新失败: network down'),
      shown: { updateError: '检查更新失败: network down', updateAvailable: false, updateDone: false }, found: null },
  ])('$name', async ({ setup, shown, found }) => {
    const bridge = install(new FakeDesktopBridge());
    setup(bridge);
    const card = new UpdateCardController(() => {});
    const check = card._handleCheckUpdate();
    expect(card.state.updateChecking).toBe(true);
    await check;
    expect(card.state).toMatchObject({ ...shown, updateChecking: false });
    expect(card._updateRid).toBe(found);
  });

  it('names the missing native interface outside the client', async () => {
    const card = new UpdateCardController(() => {});
    await card._handleCheckUpdate();
    expect(card.state).toEqual({ ...initialUpdateCardState(), updateError: NATIVE_INTERFACE_UNAVAILABLE });
  });

  it('first makes the client forget the earlier update and package, then starts over from the idle view', async () => {
    const bridge = updateBridge();
    const card = await downloaded(bridge);
    expect(card.state.updateInstalled).toBe(true);
    bridge.reply('desktop_check_for_update', null);
    await card._handleCheckUpdate();
    expect(bridge.commandsCalled()).toEqual(['desktop_clear_downloaded_update', 'desktop_clear_pending_update', 'desktop_check_for_update']);
    expect(card.state).toEqual({ ...initialUpdateCardState(), updateVersion: '0.4.0', updateNotes: '修复若干问题', updateDone: true });
    expect([card._updateRid, card._downloadedBytesRid]).toEqual([null, null]);
  });
});

describe('the download', () => {
  it('follows the channel to 100 % and then offers the restart', async () => {
    const seen: number[] = [];
    const bridge = updateBridge([started(400), chunk(100), chunk(100), chunk(200), FINISHED]);
    const card: UpdateCardController = new UpdateCardController(() => seen.push(card.state.updateProgress));
    await card._handleCheckUpdate();
    await card._handleDownloadUpdate();
    expect([...new Set(seen)]).toEqual([0, 25, 50, 100]);
    expect(card.state).toMatchObject({ updateInstalled: true, updateDownloading: false, updateProgress: 100, updateError: '' });
    expect(card._downloadedBytesRid).toBe(2);
    expect(bridge.callsOf('desktop_download_update')).toEqual([{ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) }]);
  });

  it('returns to the found update with the error line when it fails', async () => {
    const bridge = updateBridge();
    bridge.fail('desktop_download_update', '下载更新失败: Download request failed with status: 404');
    const card = new UpdateCardController(() => {});
    await card._handleCheckUpdate();
    await card._handleDownloadUpdate();
    expect(card.state).toMatchObject({ updateAvailable: true, updateDownloading: false, updateInstalled: false, updateError: '下载更新失败: Download request failed with status: 404' });
    expect(card._downloadedBytesRid).toBeNull();
  });

  it('asks for a new check when no update was found', async () => {
    const bridge = updateBridge();
    const card = new UpdateCardController(() => {});
    await card._handleDownloadUpdate();
    expect(card.state.updateError).toBe('无法下载：更新信息缺失，请重新检查');
    expect(bridge.commandsCalled()).toEqual([]);
  });
});

describe('restarting with the update', () => {
  const never = () => new Promise(() => {});
  it.each([
    { name: 'the install ends the client', setup: (b: FakeDesktopBridge) => b.handle('desktop_install_update', never),
      commands: ['desktop_install_update'], state: { updateRestarting: true, updateError: '' } },
    { name: 'the install returns: the client restarts', setup: (b: FakeDesktopBridge) => b.reply('desktop_install_update', null).reply('plugin:process|restart', null),
      commands: ['desktop_install_update', 'plugin:process|restart'], state: { updateRestarting: true, updateError: '' } },
    { name: 'the install fails: the gateway starts again', setup: (b: FakeDesktopBridge) => b.fail('desktop_install_update', '启动安装器失败: denied'),
      commands: ['desktop_install_update', 'start_service'], state: { updateRestarting: false, updateError: '更新安装失败: 启动安装器失败: denied' } },
    { name: 'the restart after the install fails: the gateway starts again', setup: (b: FakeDesktopBridge) => b.reply('desktop_install_update', null).fail('plugin:process|restart', 'no'),
      commands: ['desktop_install_update', 'plugin:process|restart', 'start_service'],
      state: { updateRestarting: false, updateError: '更新已安装，但自动重启失败。请手动关闭并重新打开应用。' } },
  ])('$name', async ({ setup, commands, state }) => {
    const bridge = updateBridge();
    const card = await downloaded(bridge);
    setup(bridge);
    void card._handleRestart();
    await vi.waitFor(() => expect(bridge.commandsCalled()).toEqual(commands));
    await vi.waitFor(() => expect(card.state).toMatchObject(state));
  });

  it('logs its steps with both markers', async () => {
    const bridge = updateBridge();
    const card = await downloaded(bridge);
    bridge.fail('desktop_install_update', 'x');
    await card._handleRestart();
    expect(logs.mock.calls).toEqual([['[Update] 开始安装更新，updateRid:', 1, 'bytesRid:', 2]]);
    expect(errors.mock.calls).toEqual([['[Update] 更新安装失败', 'x']]);
  });

  it.each([
    { name: 'succeeds', setup: (b: FakeDesktopBridge) => b.reply('plugin:process|restart', null), state: { updateRestarting: true, updateError: '' } },
    { name: 'fails', setup: (b: FakeDesktopBridge) => b.fail('plugin:process|restart', 'no'), state: { updateRestarting: false, updateError: '重启失败，请手动关闭并重新打开应用' } },
  ])('without a downloaded package only restarts the client, which $name', async ({ setup, state }) => {
    const bridge = install(new FakeDesktopBridge());
    setup(bridge);
    const card = new UpdateCardController(() => {});
    await card._handleRestart();
    expect(bridge.commandsCalled()).toEqual(['plugin:process|restart']);
    expect(card.state).toMatchObject(state);
    expect(logs.mock.calls).toEqual([['[Update] 无更新包，直接重启应用']]);
  });

  it('asks for a restart by hand outside the client', async () => {
    const card = new UpdateCardController(() => {});
    await card._handleRestart();
    expect(card.state).toMatchObject({ updateRestarting: false, updateError: RESTART_BY_HAND });
  });
});

describe('leaving the panel', () => {
  it('makes the client forget the package and the update, and a new opening starts at the check', async () => {
    const bridge = updateBridge().reply('get_config', {}).reply('get_desktop_config', {});
    const panel = new SystemSettingsController(() => {}, new WriteQueue());
    await panel.update._handleCheckUpdate();
    await panel.update._handleDownloadUpdate();
    bridge.calls.length = 0;
    panel.detach();
    await vi.waitFor(() => expect(bridge.commandsCalled()).toEqual(['desktop_clear_downloaded_update', 'desktop_clear_pending_update']));
    expect(new SystemSettingsController(() => {}, new WriteQueue()).update.state).toEqual(initialUpdateCardState());
  });

  it('sends no release when nothing was found, and ignores a failed release', async () => {
    const bridge = updateBridge().fail('desktop_clear_pending_update', '更新状态已损坏，请重启应用后重试');
    const card = new UpdateCardController(() => {});
    await card._cleanupUpdateResources();
    expect(bridge.commandsCalled()).toEqual([]);
    await card._handleCheckUpdate();
    await expect(card._cleanupUpdateResources()).resolves.toBeUndefined();
    expect(card._updateRid).toBeNull();
  });
});
