// The identity card: the three fields change only the panel until
// "保存配置" writes them, exactly as typed, into desktop.json.
import { desktopErrorText } from '../../desktop/bridge';
import { saveDesktopConfig } from '../../desktop/commands';
import type { SystemSettingsState } from './panel-state';
import { SaveStatusDisplay } from './save-status';
import type { StateStore } from './state-store';
import type { WriteQueue } from './write-queue';
import type { TypedFields } from './typed-fields';

const IDENTITY_FIELDS: readonly IdentityField[] = ['botName', 'userName', 'timezone'];

export type IdentityField = 'botName' | 'userName' | 'timezone';

export class IdentityCardController {
  private readonly status: SaveStatusDisplay;

  constructor(
    private readonly store: StateStore<SystemSettingsState>,
    private readonly writes: WriteQueue,
    private readonly typed: TypedFields = new Set(),
  ) {
    this.status = new SaveStatusDisplay((saveStatus) => this.store.set({ saveStatus }));
  }

  edit(field: IdentityField, value: string): void {
    this.typed.add(field);
    this.store.set({ [field]: value });
  }

  async save(): Promise<void> {
    if (this.store.state.saving) return;
    const { botName, userName, timezone } = this.store.state;
    const sent = { botName, userName, timezone };
    this.store.set({ saving: true });
    this.status.show('idle');
    try {
      await this.writes.run(() => saveDesktopConfig({ config: { identity: sent } }));
      // Text typed again during the save is still unsaved.
      for (const field of IDENTITY_FIELDS) if (this.store.state[field] === sent[field]) this.typed.delete(field);
      this.status.show('success');
    } catch (error) {
      console.error('保存失败:', desktopErrorText(error));
      this.status.show('error');
    } finally {
      this.store.set({ saving: false });
    }
  }
}
