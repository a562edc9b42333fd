// The proxy card. The switch saves at once; the three fields are saved by
// "保存". The gateway reads the proxy when it starts, so a successful save
// offers to restart the client.
import { desktopErrorText } from '../../desktop/bridge';
import { saveConfig } from '../../desktop/commands';
import type { SystemSettingsState } from './panel-state';
import { SaveStatusDisplay } from './save-status';
import type { StateStore } from './state-store';
import type { WriteQueue } from './write-queue';
import type { TypedFields } from './typed-fields';

export type ProxyField = 'proxyHttp' | 'proxyHttps' | 'proxyNoProxy';
const PROXY_FIELDS: readonly ProxyField[] = ['proxyHttp', 'proxyHttps', 'proxyNoProxy'];

/** The proxy patch: an empty field is sent as null, which removes that member from the file. */
export function proxyPatch(state: Pick<SystemSettingsState, 'proxyEnabled' | ProxyField>) {
  const field = (typed: string) => (typed.trim() === '' ? null : typed.trim());
  return {
    proxy: {
      enabled: state.proxyEnabled,
      http: field(state.proxyHttp),
      https: field(state.proxyHttps),
      noProxy: field(state.proxyNoProxy),
    },
  };
}

export class ProxyCardController {
  private readonly status: SaveStatusDisplay;
  // The switch stays usable during a save; only the latest save reports.
  private latestSave = 0;

  constructor(
    private readonly store: StateStore<SystemSettingsState>,
    private readonly writes: WriteQueue,
    private readonly typed: TypedFields = new Set(),
  ) {
    this.status = new SaveStatusDisplay((proxySaveStatus) => this.store.set({ proxySaveStatus }));
  }

  toggleEnabled(): Promise<void> {
    this.store.set({ proxyEnabled: !this.store.state.proxyEnabled });
    return this._saveProxyConfig();
  }

  edit(field: ProxyField, value: string): void {
    this.typed.add(field);
    this.store.set({ [field]: value });
  }

  async _saveProxyConfig(): Promise<void> {
    const save = ++this.latestSave;
    const sent = { ...this.store.state };
    const patch = proxyPatch(sent);
    this.store.set({ proxySaving: true });
    this.status.show('idle');
    let outcome: 'success' | 'error';
    try {
      await this.writes.run(() => saveConfig({ config: patch }));
      // Text typed again during the save is still unsaved.
      for (const field of PROXY_FIELDS) if (this.store.state[field] === sent[field]) this.typed.delete(field);
      this.store.set({ proxyNeedsRestart: true });
      outcome = 'success';
    } catch (error) {
      console.error('保存代理配置失败:', desktopErrorText(error));
      outcome = 'error';
    }
    if (save !== this.latestSave) return;
    this.store.set({ proxySaving: false });
    this.status.show(outcome);
  }
}
