// One typed function per native command of the client the control UI calls:
// the command's name, its argument record (member names as the client's
// command table declares them) and the answer the pages read. Panels call
// these, never desktopInvoke with a command name of their own. A failure
// rejects with the command's error text (desktopErrorText); outside the
// desktop client every call rejects with DESKTOP_INVOKE_UNAVAILABLE.
import { canInvokeDesktop, desktopInvoke, type DesktopChannel } from './bridge';

type Json = Record<string, unknown>;
type Command<A, R> = (args: A) => Promise<R>;
type CommandWithoutArgs<R> = () => Promise<R>;

function command<A extends object, R = null>(name: string): Command<A, R> {
  return (args) => desktopInvoke<R>(name, args as Json);
}

// Sent without an argument record, as the client expects of these.
function commandWithoutArgs<R = null>(name: string): CommandWithoutArgs<R> {
  return () => desktopInvoke<R>(name);
}

// ---- the settings files: brimvale.json, desktop.json, exec-approvals.json

export const getConfig = commandWithoutArgs<unknown>('get_config');
/** Applied to brimvale.json as a merge patch: a null member removes that key. */
export const saveConfig = command<{ config: Json }, string>('save_config');
export const getDesktopConfig = commandWithoutArgs<unknown>('get_desktop_config');
/** Deep-merged into desktop.json; nulls are stored. */
export const saveDesktopConfig = command<{ config: Json }>('save_desktop_config');
export const getExecApprovals = commandWithoutArgs<unknown>('get_exec_approvals');
/** Replaces exec-approvals.json whole. */
export const saveExecApprovals = command<{ data: Json }, string>('save_exec_approvals');

// ---- the system: folders, start at log-in, the gateway service, the client

/** The chosen directory, or null when the dialog was cancelled. */
export const pickFolder = commandWithoutArgs<string | null>('pick_folder');
export const openConfigDir = commandWithoutArgs('open_config_dir');
export const autostartIsEnabled = commandWithoutArgs<boolean>('autostart_is_enabled');
export const autostartEnable = commandWithoutArgs('autostart_enable');
export const autostartDisable = commandWithoutArgs('autostart_disable');
export const startService = commandWithoutArgs<string>('start_service');

/** The supervised gateway: `running` only while it answers and every listener of `port` is its own. */
export interface ServiceStatus {
  running: boolean;
  pid: number | null;
  port: number;
}
export const getServiceStatus = commandWithoutArgs<ServiceStatus>('get_service_status');
/** The process facility's restart of the whole client. */
export const restartClient = commandWithoutArgs('plugin:process|restart');

// ---- the client's own update

export interface DesktopUpdateInfo {
  version?: unknown;
  body?: unknown;
}

/** The found update, or null when the client is up to date. */
export const checkForUpdate = commandWithoutArgs<DesktopUpdateInfo | null>('desktop_check_for_update');
/** The channel carries the download's progress messages. */
export const downloadUpdate = command<{ onEvent: DesktopChannel }>('desktop_download_update');
/** Ends the client when it succeeds, so its promise never settles then. */
export const installUpdate = commandWithoutArgs('desktop_install_update');
export const clearPendingUpdate = commandWithoutArgs('desktop_clear_pending_update');
export const clearDownloadedUpdate = commandWithoutArgs('desktop_clear_downloaded_update');

// ---- AI providers and models

export interface SuggestedModel {
  id: string;
  name: string;
  description: string | null;
  context_window: number | null;
  max_tokens: number | null;
  recommended: boolean;
}

export interface ProviderPreset {
  id: string;
  name: string;
  icon: string;
  default_base_url: string | null;
  api_type: string;
  suggested_models: SuggestedModel[];
  requires_api_key: boolean;
  docs_url: string | null;
}

export interface ModelCost {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
}

export interface ConfiguredModel {
  full_id: string;
  id: string;
  name: string;
  api_type: string | null;
  input: string[];
  context_window: number | null;
  max_tokens: number | null;
  reasoning: boolean | null;
  cost: ModelCost | null;
  is_primary: boolean;
}

export interface ConfiguredProvider {
  name: string;
  base_url: string;
  api_type: string | null;
  api_key_masked: string | null;
  has_api_key: boolean;
  models: ConfiguredModel[];
}

export interface AiConfigOverview {
  primary_model: string | null;
  configured_providers: ConfiguredProvider[];
  available_models: string[];
}

/** One model as `save_provider` takes it; absent members are left out. */
export interface ModelConfig {
  id: string;
  name: string;
  api?: string;
  input?: string[];
  contextWindow?: number;
  maxTokens?: number;
  reasoning?: boolean;
  cost?: ModelCost;
}

export interface SaveProviderArgs {
  providerName: string;
  baseUrl: string;
  /** Null keeps the stored key. */
  apiKey: string | null;
  apiType: string;
  models: ModelConfig[];
}

export interface AiTestResult {
  success: boolean;
  error?: string | null;
  latency_ms?: number | null;
}

export const getOfficialProviders = commandWithoutArgs<ProviderPreset[]>('get_official_providers');
export const getAiConfig = commandWithoutArgs<AiConfigOverview>('get_ai_config');
// These three change brimvale.json: their callers send them through the
// page's write queue.
export const saveProvider = command<SaveProviderArgs, string>('save_provider');
export const deleteProvider = command<{ providerName: string }, string>('delete_provider');
export const switchModel = command<{ modelId: string }, string>('switch_model');
/** `model` is a model reference; without one the client probes the configured primary model. */
export const testAiConnection = command<{ provider: string; model?: string }, AiTestResult>('test_ai_connection');

// ---- channels and pairing

/** One channel as the client's get_channels_config answers it. */
export interface ChannelConfig {
  id: string;
  channel_type: string;
  enabled: boolean;
  /** Stored values: texts, numbers, booleans and any other JSON. */
  config: Record<string, unknown>;
}

/** The answer of test_channel. */
export interface ChannelTestResult {
  success: boolean;
  channel?: string;
  message: string;
  error?: string | null;
}

export interface PairingRequest {
  code: string;
  id?: string | null;
  createdAt?: string | null;
  meta?: unknown;
}

export interface ApprovalResult {
  success: boolean;
  message: string;
}

export const getChannelsConfig = commandWithoutArgs<ChannelConfig[]>('get_channels_config');
export const saveChannelConfig = command<{ channel: ChannelConfig }, string>('save_channel_config');
export const clearChannelConfig = command<{ channelId: string }, string>('clear_channel_config');
/** `channelType` names the channel by its id. */
export const testChannel = command<{ channelType: string }, ChannelTestResult>('test_channel');
/** Opens a terminal that runs the channel's log-in. */
export const startChannelLogin = command<{ channelType: string }, string>('start_channel_login');
export const listPairingRequests = command<{ channel: string }, PairingRequest[]>('list_pairing_requests');
export const approvePairingCode = command<{ channel: string; code: string }, ApprovalResult>('approve_pairing_code');

// ---- the terminal

/** The new session's id; a missing size takes the client's default. */
export const terminalCreate = command<{ cols?: number; rows?: number }, string>('terminal_create');
/**
 * With `onlyToShell`, the data is written only while the shell itself is in
 * the foreground (at its prompt); with `onlyToProgram`, only while a program
 * other than the shell surely is. With either, the answer tells whether it was.
 */
export const terminalWrite = command<
  { id: string; data: string; onlyToShell?: boolean; onlyToProgram?: boolean },
  { written: boolean } | null
>('terminal_write');
export const terminalResize = command<{ id: string; cols: number; rows: number }>('terminal_resize');

/** Runs a command whose outcome does not matter: without the bridge it is not sent, and a failure is dropped. */
export async function invokeIgnoringFailure(call: () => Promise<unknown>): Promise<void> {
  if (!canInvokeDesktop()) return;
  try {
    await call();
  } catch {
    // The caller has nothing to show for it.
  }
}
