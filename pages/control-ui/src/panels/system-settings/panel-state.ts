// The system settings panel's state: every value the cards show, with the
// values a field keeps when nothing (or nothing valid) was read for it.
import type { ExecAsk, ExecSecurity, ToolProfile } from './settings-choices';

export type SaveStatus = 'idle' | 'success' | 'error';

export interface AllowlistEntry {
  id: string;
  pattern: string;
}

export interface SystemSettingsState {
  loading: boolean;
  execSecurity: ExecSecurity;
  execAsk: ExecAsk;
  toolProfile: ToolProfile;
  fsWorkspaceOnly: boolean;
  fsAllowedDirs: readonly string[];
  allowlistEntries: readonly AllowlistEntry[];
  botName: string;
  userName: string;
  timezone: string;
  saving: boolean;
  saveStatus: SaveStatus;
  autoStart: boolean;
  autoStartBusy: boolean;
  lanAccess: boolean;
  lanAccessBusy: boolean;
  gatewayToken: string;
  /** The token is shown in clear only after the user asks for it. */
  gatewayTokenRevealed: boolean;
  /** "复制" reads "已复制" for a moment after a copy. */
  gatewayTokenCopied: boolean;
  lanNeedsRestart: boolean;
  proxyEnabled: boolean;
  proxyHttp: string;
  proxyHttps: string;
  proxyNoProxy: string;
  proxySaving: boolean;
  proxySaveStatus: SaveStatus;
  proxyNeedsRestart: boolean;
}

export const DEFAULT_IDENTITY = { botName: 'Dovaz', userName: '主人', timezone: 'Asia/Shanghai' } as const;

export function initialSystemSettingsState(): SystemSettingsState {
  return {
    loading: true,
    execSecurity: 'allowlist',
    execAsk: 'on-miss',
    toolProfile: 'full',
    fsWorkspaceOnly: false,
    fsAllowedDirs: [],
    allowlistEntries: [],
    ...DEFAULT_IDENTITY,
    saving: false,
    saveStatus: 'idle',
    autoStart: false,
    autoStartBusy: false,
    lanAccess: false,
    lanAccessBusy: false,
    gatewayToken: '',
    gatewayTokenRevealed: false,
    gatewayTokenCopied: false,
    lanNeedsRestart: false,
    proxyEnabled: false,
    proxyHttp: '',
    proxyHttps: '',
    proxyNoProxy: '',
    proxySaving: false,
    proxySaveStatus: 'idle',
    proxyNeedsRestart: false,
  };
}
