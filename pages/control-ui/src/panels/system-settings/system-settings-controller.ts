// The system settings panel without its DOM: the state of the four settings
// cards and of the update card, the load at attach, and the release of the
// update state at detach. Every write to the client's files goes through one
// write queue, so no write overtakes another. Text typed into the identity
// and proxy cards and not saved yet is kept while another tab shows.
import { canInvokeDesktop } from '../../desktop/bridge';
import { AdvancedCardController } from './advanced-card-controller';
import { FieldSaves } from './field-saves';
import { IdentityCardController } from './identity-card-controller';
import { restartClient } from '../../desktop/commands';
import { initialSystemSettingsState, type SystemSettingsState } from './panel-state';
import { ProxyCardController } from './proxy-card-controller';
import { SecurityCardController } from './security-card-controller';
import { SettingsLoader } from './settings-loader';
import { StateStore } from './state-store';
import { UpdateCardController } from './update-card-controller';
import { pageWriteQueue, type WriteQueue } from './write-queue';
import { holdsPanelDraft, keepPanelDraft, takePanelDraft } from '../../ui/panel-drafts';
import type { TypedFields } from './typed-fields';

/** The tab the panel sits on; its unsaved input is kept under it while another tab shows. */
export const SYSTEM_SETTINGS_TAB = 'systemSettings';

export type RestartBanner = 'lanNeedsRestart' | 'proxyNeedsRestart';

export class SystemSettingsController {
  readonly store: StateStore<SystemSettingsState>;
  readonly _saveQueue: WriteQueue;
  readonly security: SecurityCardController;
  readonly proxy: ProxyCardController;
  readonly identity: IdentityCardController;
  readonly advanced: AdvancedCardController;
  readonly update: UpdateCardController;
  private readonly loader: SettingsLoader;
  /** The text fields typed into and not saved since. */
  private readonly typed: TypedFields = new Set();
  private attached = false;

  constructor(onChange: () => void, writes: WriteQueue = pageWriteQueue) {
    this.store = new StateStore(initialSystemSettingsState(), onChange);
    this._saveQueue = writes;
    this.security = new SecurityCardController(this.store, new FieldSaves(writes), writes);
    this.proxy = new ProxyCardController(this.store, writes, this.typed);
    this.identity = new IdentityCardController(this.store, writes, this.typed);
    this.advanced = new AdvancedCardController(this.store);
    this.update = new UpdateCardController(onChange);
    this.loader = new SettingsLoader(this.store, writes);
  }

  get state(): Readonly<SystemSettingsState> {
    return this.store.state;
  }

  /** Whether text was typed into a card and not saved. */
  get holdsUnsavedInput(): boolean {
    return this.typed.size > 0;
  }

  /** The panel was attached: read everything it shows, then put back what was typed before another tab showed. */
  async attach(): Promise<void> {
    this.attached = true;
    await this.loader._loadConfig();
    if (!this.attached) return;
    const draft = takePanelDraft<Partial<SystemSettingsState>>(SYSTEM_SETTINGS_TAB);
    if (!draft) return;
    for (const field of Object.keys(draft)) this.typed.add(field as keyof SystemSettingsState);
    this.store.set(draft);
  }

  /** The panel was removed: keep what was typed, stop the load and release the update state. Pending field saves still run. */
  detach(): void {
    this.attached = false;
    // A draft not taken back yet (the load still ran) stays as it was, unless typed over.
    if (this.typed.size > 0 || !holdsPanelDraft(SYSTEM_SETTINGS_TAB)) {
      const state = this.store.state;
      keepPanelDraft(SYSTEM_SETTINGS_TAB, this.typed.size > 0 ? Object.fromEntries([...this.typed].map((field) => [field, state[field]])) : null);
    }
    this.loader.cancel();
    void this.update._cleanupUpdateResources();
  }

  /** "立即重启": hides the banner and restarts the client without waiting for the outcome. */
  restartNow(banner: RestartBanner): void {
    this.store.set({ [banner]: false });
    if (canInvokeDesktop()) restartClient().catch(() => {});
  }

  /** "稍后": hides the banner only. */
  dismissBanner(banner: RestartBanner): void {
    this.store.set({ [banner]: false });
  }
}
