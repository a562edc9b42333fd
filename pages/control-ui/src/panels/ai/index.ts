// The AI model tab as the shell uses it.
import { darazorTabProps, type DarazorShell } from './darazor-shell';
import { renderDarazorTab } from './darazor-tab-view';

export type { DarazorShell } from './darazor-shell';
export { snapshotModels } from './primary-model';

/** The darazor tab's content, from the shell's properties. */
export const renderAiModelPanels = (shell: DarazorShell) => renderDarazorTab(darazorTabProps(shell));
