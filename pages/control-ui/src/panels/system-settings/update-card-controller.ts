// The software update card: check, download with progress, install and
// restart. The update and its package stay on the client's side; the card
// only records that a check found one and that its package was downloaded,
// and releases both whenever the panel goes away or a new check starts.
import { canInvokeDesktop, desktopErrorText } from '../../desktop/bridge';
import { openDesktopChannel } from '../../desktop/events';
import { DownloadProgress } from './download-progress';
import {
  checkForUpdate,
  clearDownloadedUpdate,
  clearPendingUpdate,
  downloadUpdate,
  installUpdate,
  invokeIgnoringFailure,
  restartClient,
  startService,
} from '../../desktop/commands';
import { StateStore } from './state-store';

export const NATIVE_INTERFACE_UNAVAILABLE = '原生接口不可用：请在 Brimvale桌面版中使用此功能';
export const RESTART_BY_HAND = '原生接口不可用，请手动关闭并重新打开应用';

export interface UpdateCardState {
  updateChecking: boolean;
  updateAvailable: boolean;
  updateDone: boolean;
  updateDownloading: boolean;
  updateInstalled: boolean;
  updateRestarting: boolean;
  updateVersion: string;
  updateNotes: string;
  updateError: string;
  updateProgress: number;
}

export function initialUpdateCardState(): UpdateCardState {
  return {
    updateChecking: false,
    updateAvailable: false,
    updateDone: false,
    updateDownloading: false,
    updateInstalled: false,
    updateRestarting: false,
    updateVersion: '',
    updateNotes: '',
    updateError: '',
    updateProgress: 0,
  };
}

// Fixed markers: a check found an update, its package was downloaded.
const UPDATE_RID = 1;
const DOWNLOADED_BYTES_RID = 2;

export class UpdateCardController {
  readonly store: StateStore<UpdateCardState>;
  _updateRid: number | null = null;
  _downloadedBytesRid: number | null = null;

  constructor(onChange: () => void) {
    this.store = new StateStore(initialUpdateCardState(), onChange);
  }

  get state(): Readonly<UpdateCardState> {
    return this.store.state;
  }

  async _handleCheckUpdate(): Promise<void> {
    if (this.state.updateChecking) return;
    this.store.set({
      updateChecking: true,
      updateError: '',
      updateAvailable: false,
      updateDone: false,
      updateInstalled: false,
      updateRestarting: false,
      updateDownloading: false,
      updateProgress: 0,
    });
    // Awaited: the client runs each command as its own task, so a release
    // sent just before the check could otherwise drop the update it finds.
    await this._cleanupUpdateResources();
    try {
      if (!canInvokeDesktop()) throw new Error(NATIVE_INTERFACE_UNAVAILABLE);
      const found = await checkForUpdate();
      if (found === null || found === undefined) {
        this.store.set({ updateDone: true });
      } else {
        const version = typeof found.version === 'string' && found.version !== '' ? found.version : '未知';
        const notes = typeof found.body === 'string' ? found.body : '';
        this._updateRid = UPDATE_RID;
        this.store.set({ updateAvailable: true, updateVersion: version, updateNotes: notes });
      }
    } catch (error) {
      this.store.set({ updateError: desktopErrorText(error) });
    } finally {
      this.store.set({ updateChecking: false });
    }
  }

  async _handleDownloadUpdate(): Promise<void> {
    if (this._updateRid === null) {
      this.store.set({ updateError: '无法下载：更新信息缺失，请重新检查' });
      return;
    }
    if (this.state.updateDownloading) return;
    this.store.set({ updateDownloading: true, updateProgress: 0, updateError: '' });
    if (this._downloadedBytesRid !== null) {
      this._downloadedBytesRid = null;
      await invokeIgnoringFailure(clearDownloadedUpdate);
    }
    try {
      const progress = new DownloadProgress();
      const channel = canInvokeDesktop()
        ? openDesktopChannel((message) => {
            const percent = progress.take(message);
            // A message after the download has ended changes nothing.
            if (percent !== null && this.state.updateDownloading) this.store.set({ updateProgress: percent });
          })
        : null;
      if (!channel) throw new Error(NATIVE_INTERFACE_UNAVAILABLE);
      await downloadUpdate({ onEvent: channel });
      this._downloadedBytesRid = DOWNLOADED_BYTES_RID;
      this.store.set({ updateInstalled: true, updateDownloading: false });
    } catch (error) {
      this.store.set({ updateError: desktopErrorText(error), updateDownloading: false });
    }
  }

  async _handleRestart(): Promise<void> {
    if (this.state.updateRestarting) return;
    if (!canInvokeDesktop()) {
      this.store.set({ updateError: RESTART_BY_HAND, updateRestarting: false });
      return;
    }
    this.store.set({ updateRestarting: true, updateError: '' });
    if (this._updateRid === null || this._downloadedBytesRid === null) {
      console.log('[Update] 无更新包，直接重启应用');
      try {
        await restartClient();
      } catch {
        this.store.set({ updateError: '重启失败，请手动关闭并重新打开应用', updateRestarting: false });
      }
      return;
    }

    // The gateway keeps running until the install command stops it itself,
    // after its own checks: stopping it here would take this page's
    // connection, and with it this panel, whose release makes the client
    // forget the update before the install could read it.
    try {
      console.log('[Update] 开始安装更新，updateRid:', this._updateRid, 'bytesRid:', this._downloadedBytesRid);
      await installUpdate();
    } catch (error) {
      console.error('[Update] 更新安装失败', error);
      this.store.set({ updateError: `更新安装失败: ${desktopErrorText(error)}`, updateRestarting: false });
      // A gateway the install stopped before failing runs again.
      await invokeIgnoringFailure(startService);
      return;
    }
    console.log('[Update] installUpdate 返回（仅在 macOS/Linux 会执行到此）');
    console.log('[Update] 触发 plugin:process|restart');
    try {
      await restartClient();
    } catch (error) {
      console.error('[Update] 重启失败', error);
      this.store.set({ updateError: '更新已安装，但自动重启失败。请手动关闭并重新打开应用。', updateRestarting: false });
      await invokeIgnoringFailure(startService);
    }
  }

  /** Makes the client forget the found update and its downloaded package; failures do not matter. */
  async _cleanupUpdateResources(): Promise<void> {
    if (this._downloadedBytesRid !== null) {
      this._downloadedBytesRid = null;
      await invokeIgnoringFailure(clearDownloadedUpdate);
    }
    if (this._updateRid !== null) {
      this._updateRid = null;
      await invokeIgnoringFailure(clearPendingUpdate);
    }
  }
}
