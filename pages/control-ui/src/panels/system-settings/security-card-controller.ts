// The security card: execution policy, tool preset and file access saved
// field by field; allowlist entries removed from exec-approvals.json; LAN
// access written to both files with a rollback; the gateway token for other
// devices.
import { desktopErrorText } from '../../desktop/bridge';
import type { FieldSaves } from './field-saves';
import { FlashTimer } from '../../ui/flash-timer';
import { objectOr, type JsonObject } from './json-members';
import { getExecApprovals, pickFolder, saveConfig, saveDesktopConfig, saveExecApprovals } from '../../desktop/commands';
import type { AllowlistEntry, SystemSettingsState } from './panel-state';
import type { ExecAsk, ExecSecurity, ToolProfile } from './settings-choices';
import type { StateStore } from './state-store';
import type { WriteQueue } from './write-queue';

const TOKEN_COPIED_MS = 1500;

/** The directory list as saved: every entry trimmed, blank ones left out. */
export function directoriesToSave(dirs: readonly string[]): string[] {
  return dirs.map((dir) => dir.trim()).filter((dir) => dir !== '');
}

/** The stored allowlist element a shown entry stands for: by id when it has one, else by pattern. */
function matchesEntry(entry: AllowlistEntry) {
  return (stored: unknown) => {
    const element = objectOr(stored);
    return entry.id !== '' ? element.id === entry.id : element.pattern === entry.pattern;
  };
}

/** exec-approvals.json without the first stored element matching `entry`; the list is created when missing. */
export function withoutAllowlistEntry(approvals: JsonObject, entry: AllowlistEntry): JsonObject {
  const agents = objectOr(approvals.agents);
  const main = objectOr(agents.main);
  const allowlist = Array.isArray(main.allowlist) ? [...main.allowlist] : [];
  const position = allowlist.findIndex(matchesEntry(entry));
  if (position >= 0) allowlist.splice(position, 1);
  return { ...approvals, agents: { ...agents, main: { ...main, allowlist } } };
}

export class SecurityCardController {
  private readonly copiedFlash = new FlashTimer();

  constructor(
    private readonly store: StateStore<SystemSettingsState>,
    private readonly fieldSaves: FieldSaves,
    private readonly writes: WriteQueue,
  ) {}

  private get state() {
    return this.store.state;
  }

  chooseExecSecurity(value: ExecSecurity): void {
    if (value === this.state.execSecurity) return;
    this.store.set({ execSecurity: value });
    // The approval choice is hidden, and no longer saved, outside allowlist mode.
    if (value !== 'allowlist') this.fieldSaves.drop('ask');
    this.fieldSaves.schedule('security', value);
  }

  chooseExecAsk(value: ExecAsk): void {
    if (value === this.state.execAsk) return;
    this.store.set({ execAsk: value });
    this.fieldSaves.schedule('ask', value);
  }

  chooseToolProfile(value: ToolProfile): void {
    if (value === this.state.toolProfile) return;
    this.store.set({ toolProfile: value });
    this.fieldSaves.schedule('profile', value);
  }

  toggleWorkspaceOnly(): void {
    const value = !this.state.fsWorkspaceOnly;
    this.store.set({ fsWorkspaceOnly: value });
    this.fieldSaves.schedule('fs', value);
  }

  async addDirectory(): Promise<void> {
    try {
      const path = await pickFolder();
      if (typeof path !== 'string' || path === '' || this.state.fsAllowedDirs.includes(path)) return;
      this.setDirectories([...this.state.fsAllowedDirs, path]);
    } catch (error) {
      console.error('选择目录失败:', desktopErrorText(error));
    }
  }

  removeDirectory(position: number): void {
    if (position < 0 || position >= this.state.fsAllowedDirs.length) return;
    this.setDirectories(this.state.fsAllowedDirs.filter((_, index) => index !== position));
  }

  async _handleRemoveAllowlistEntry(position: number): Promise<void> {
    const entry = this.state.allowlistEntries[position];
    if (!entry) return;
    this.store.set({ allowlistEntries: this.state.allowlistEntries.filter((_, index) => index !== position) });
    try {
      await this.writes.run(async () => {
        const approvals = objectOr(await getExecApprovals());
        await saveExecApprovals({ data: withoutAllowlistEntry(approvals, entry) });
      });
    } catch (error) {
      // The entry stays hidden until the next opening.
      console.error('删除白名单条目失败:', desktopErrorText(error));
    }
  }

  async _toggleLanAccess(): Promise<void> {
    if (this.state.lanAccessBusy) return;
    this.store.set({ lanAccessBusy: true });
    const previous = this.state.lanAccess;
    const next = !previous;
    try {
      await this.writes.run(async () => {
        await saveDesktopConfig({ config: { lanAccess: next } });
        try {
          await saveConfig({ config: { gateway: { controlUi: { dangerouslyAllowHostHeaderOriginFallback: next } } } });
        } catch (error) {
          console.error('保存主配置失败，回滚桌面配置:', desktopErrorText(error));
          await saveDesktopConfig({ config: { lanAccess: previous } });
          throw error;
        }
      });
      this.store.set({ lanAccess: next, lanNeedsRestart: true });
    } catch (error) {
      console.error('切换局域网访问失败:', desktopErrorText(error));
    } finally {
      this.store.set({ lanAccessBusy: false });
    }
  }

  toggleTokenRevealed(): void {
    this.store.set({ gatewayTokenRevealed: !this.state.gatewayTokenRevealed });
  }

  async copyToken(clipboard: Pick<Clipboard, 'writeText'> = navigator.clipboard): Promise<void> {
    const token = this.state.gatewayToken;
    if (token === '') return;
    try {
      await clipboard.writeText(token);
      this.store.set({ gatewayTokenCopied: true });
      this.copiedFlash.resetAfter(TOKEN_COPIED_MS, () => this.store.set({ gatewayTokenCopied: false }));
    } catch (error) {
      console.error('复制失败:', desktopErrorText(error));
    }
  }

  private setDirectories(dirs: string[]): void {
    this.store.set({ fsAllowedDirs: dirs });
    this.fieldSaves.schedule('dirs', directoriesToSave(dirs));
  }
}
