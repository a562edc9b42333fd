// The system settings panel without its DOM: the state of the four settings
// cards and of the update card, the load at attach, and the release of the
// update state at detach. Every write to the client's files goes through one
// write queue, so no write overtakes another and a field save, which writes
// back the whole document it read, never undoes a write made beside it.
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

  constructor(onChange: () => void, writes: WriteQueue = pageWriteQueue) {
    this.store = new StateStore(initialSystemSettingsState(), onChange);
    this._saveQueue = writes;
    this.security = new SecurityCardController(this.store, new FieldSaves(writes), writes);
    this.proxy = new ProxyCardController(this.store, writes);
    this.identity = new IdentityCardController(this.store, writes);
    this.advanced = new AdvancedCardController(this.store);
    this.update = new UpdateCardController(onChange);
    this.loader = new SettingsLoader(this.store, writes);
  }

  get state(): Readonly<SystemSettingsState> {
    return this.store.state;
  }

  /** The panel was attached: read everything it shows. */
  attach(): Promise<void> {
    return this.loader._loadConfig();
  }

  /** The panel was removed: stop the load and release the update state. Pending field saves still run. */
  detach(): void {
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
