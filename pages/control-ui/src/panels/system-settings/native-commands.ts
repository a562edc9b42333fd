// The client's commands the system settings panel calls, one typed function
// each. A rejection carries the command's error text (desktopErrorText).
import { canInvokeDesktop, desktopInvoke } from '../../desktop/bridge';
import type { DesktopChannel } from '../../desktop/bridge';
import type { JsonObject } from './json-members';

export const getConfig = () => desktopInvoke<unknown>('get_config');
/** Applied to brimvale.json as a merge patch: a null member removes that key. */
export const saveConfig = (config: JsonObject) => desktopInvoke<string>('save_config', { config });
export const getDesktopConfig = () => desktopInvoke<unknown>('get_desktop_config');
/** Deep-merged into desktop.json; nulls are stored. */
export const saveDesktopConfig = (config: JsonObject) => desktopInvoke<null>('save_desktop_config', { config });
export const getExecApprovals = () => desktopInvoke<unknown>('get_exec_approvals');
/** Replaces exec-approvals.json whole. */
export const saveExecApprovals = (data: JsonObject) => desktopInvoke<string>('save_exec_approvals', { data });
/** The chosen directory, or null when the dialog was cancelled. */
export const pickFolder = () => desktopInvoke<string | null>('pick_folder');
export const autostartIsEnabled = () => desktopInvoke<boolean>('autostart_is_enabled');
export const autostartEnable = () => desktopInvoke<null>('autostart_enable');
export const autostartDisable = () => desktopInvoke<null>('autostart_disable');
export const openConfigDir = () => desktopInvoke<null>('open_config_dir');

export interface DesktopUpdateInfo {
  version?: unknown;
  body?: unknown;
}

export const checkForUpdate = () => desktopInvoke<DesktopUpdateInfo | null>('desktop_check_for_update');
export const downloadUpdate = (onEvent: DesktopChannel) => desktopInvoke<null>('desktop_download_update', { onEvent });
/** Ends the client when it succeeds, so its promise never settles then. */
export const installUpdate = () => desktopInvoke<null>('desktop_install_update');
export const clearPendingUpdate = () => desktopInvoke<null>('desktop_clear_pending_update');
export const clearDownloadedUpdate = () => desktopInvoke<null>('desktop_clear_downloaded_update');
export const startService = () => desktopInvoke<string>('start_service');
/** The process facility's restart of the whole client. */
export const restartClient = () => desktopInvoke<null>('plugin:process|restart');

/** Runs a command whose outcome does not matter: without the bridge it is not sent, and a failure is dropped. */
export async function invokeIgnoringFailure(command: () => Promise<unknown>): Promise<void> {
  if (!canInvokeDesktop()) return;
  try {
    await command();
  } catch {
    // The caller has nothing to show for it.
  }
}
