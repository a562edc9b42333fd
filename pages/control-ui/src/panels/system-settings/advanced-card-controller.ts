// The advanced card: start at log-in and the state directory.
import { desktopErrorText } from '../../desktop/bridge';
import { autostartDisable, autostartEnable, openConfigDir } from '../../desktop/commands';
import type { SystemSettingsState } from './panel-state';
import type { StateStore } from './state-store';

export class AdvancedCardController {
  constructor(private readonly store: StateStore<SystemSettingsState>) {}

  async toggleAutoStart(): Promise<void> {
    if (this.store.state.autoStartBusy) return;
    this.store.set({ autoStartBusy: true });
    try {
      if (this.store.state.autoStart) {
        await autostartDisable();
        this.store.set({ autoStart: false });
      } else {
        await autostartEnable();
        this.store.set({ autoStart: true });
      }
    } catch (error) {
      console.error('切换开机自启失败:', desktopErrorText(error));
    } finally {
      this.store.set({ autoStartBusy: false });
    }
  }

  async openConfigDir(): Promise<void> {
    try {
      await openConfigDir();
    } catch (error) {
      console.error('打开目录失败:', desktopErrorText(error));
    }
  }
}
