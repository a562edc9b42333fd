// The AI model tab as the shell uses it.
export { renderDarazorTab } from './darazor-tab-view';
export { darazorTabState, type DarazorTabProps } from './darazor-tab-state';
export { snapshotModels } from './primary-model';
