// The five settings saved field by field into brimvale.json: each change
// restarts its own debounce timer, and a fired timer hands its save to the
// panel's write queue, which sends a merge patch of the one member. The rest
// of the document is never sent: the page holds numbers as doubles, and a
// document written back whole would round every integer above 2^53 in it.
import { desktopErrorText } from '../../desktop/bridge';
import { DebounceTimers } from './debounce-timers';
import { withMemberSet } from './json-members';
import { saveConfig } from '../../desktop/commands';
import type { WriteQueue } from './write-queue';

export type FieldSetting = 'security' | 'ask' | 'profile' | 'fs' | 'dirs';

export const FIELD_SAVES: Readonly<Record<FieldSetting, { path: readonly string[]; member: string; debounceMs: number }>> = {
  security: { path: ['tools', 'exec'], member: 'security', debounceMs: 300 },
  ask: { path: ['tools', 'exec'], member: 'ask', debounceMs: 300 },
  profile: { path: ['tools'], member: 'profile', debounceMs: 300 },
  fs: { path: ['tools', 'fs'], member: 'workspaceOnly', debounceMs: 300 },
  dirs: { path: ['tools', 'fs'], member: 'allowedDirs', debounceMs: 500 },
};

export class FieldSaves {
  // Not cleared when the panel goes away: a choice made just before leaving
  // the tab is still saved.
  private readonly timers = new DebounceTimers<FieldSetting>();
  // A pending save is announced to the queue, so that the load of a later
  // opening waits for it and shows what it wrote.
  private readonly holds = new Map<FieldSetting, () => void>();

  constructor(private readonly writes: WriteQueue) {}

  /** Saves `value` once the setting has been left alone for its debounce time. */
  schedule(setting: FieldSetting, value: unknown): void {
    if (!this.holds.has(setting)) this.holds.set(setting, this.writes.hold());
    this.timers.schedule(setting, FIELD_SAVES[setting].debounceMs, () => {
      void this.writes.run(() => this._saveField(setting, value));
      this.release(setting);
    });
  }

  /** Drops a save that has not fired yet. */
  drop(setting: FieldSetting): void {
    this.timers.cancel(setting);
    this.release(setting);
  }

  private release(setting: FieldSetting): void {
    this.holds.get(setting)?.();
    this.holds.delete(setting);
  }

  async _saveField(setting: FieldSetting, value: unknown): Promise<void> {
    const { path, member } = FIELD_SAVES[setting];
    try {
      await saveConfig({ config: withMemberSet({}, path, member, value) });
    } catch (error) {
      console.error('保存失败:', desktopErrorText(error));
    }
  }
}
