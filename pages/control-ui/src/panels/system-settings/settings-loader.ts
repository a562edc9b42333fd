// The panel's one read of the client's settings per opening. A new load or
// the panel's removal cancels a running one, which then stops at its next
// look at the cancellation: when the configuration has arrived, and before
// each of the two later reads. It reads only once every save handed in or
// still on its debounce timer (an earlier opening's too) has been written.
import { desktopErrorText } from '../../desktop/bridge';
import { objectOr } from './json-members';
import { autostartIsEnabled, getConfig, getDesktopConfig, getExecApprovals } from '../../desktop/commands';
import type { SystemSettingsState } from './panel-state';
import { readAllowlist, readDesktopSettings, readGatewaySettings, readToolSettings } from './read-settings';
import type { StateStore } from './state-store';
import type { WriteQueue } from './write-queue';

export class SettingsLoader {
  _loadAbort: AbortController | null = null;

  constructor(
    private readonly store: StateStore<SystemSettingsState>,
    private readonly writes: WriteQueue,
  ) {}

  /** Stops the running load; what it has read so far stays applied. */
  cancel(): void {
    this._loadAbort?.abort();
  }

  async _loadConfig(): Promise<void> {
    this._loadAbort?.abort();
    const abort = new AbortController();
    this._loadAbort = abort;
    const { signal } = abort;
    // A load replaced by a newer one leaves the loading flag to that one.
    const finishLoading = () => {
      if (this._loadAbort === abort) this.store.set({ loading: false });
    };
    this.store.set({ loading: true });

    try {
      await this.writes.idle();
      const config = objectOr(await getConfig());
      if (signal.aborted) return finishLoading();
      this.store.set(readToolSettings(config));
      try {
        this.store.set(readDesktopSettings(await getDesktopConfig()));
      } catch {
        // Without desktop settings the identity and LAN fields keep their defaults.
      }
      this.store.set(readGatewaySettings(config));
    } catch (error) {
      console.error('加载配置失败:', desktopErrorText(error));
    }
    finishLoading();

    if (signal.aborted) return;
    try {
      this.store.set({ autoStart: (await autostartIsEnabled()) === true });
    } catch {
      // The switch shows off.
    }
    if (signal.aborted) return;
    try {
      this.store.set({ allowlistEntries: readAllowlist(await getExecApprovals()) });
    } catch {
      // The allowlist shows empty.
    }
  }
}
