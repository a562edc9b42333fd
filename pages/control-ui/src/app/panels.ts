// Where the desktop panels plug into the shell: one line per panel module.

// System settings (main module): defines <brimvale-system-settings>.
import '../panels/system-settings/brimvale-system-settings';

// AI model panels of the darazor tab (main module), fed by the shell's properties.
export { renderAiModelPanels, type DarazorShell } from '../panels/ai';

// Terminal view (a chunk of its own): exports renderTerminal.
export const loadTerminalPanel = () => import('../panels/terminal/terminal-view');

// Channel editor (a chunk of its own): defines <brimvale-config-channels>.
export const loadChannelEditor = () => import('../panels/channels/brimvale-config-channels');
