// The shell's side of the AI model tab: the six properties the application
// element keeps for it, and the callbacks it hands the tab on every render.
import { darazorTabState, type DarazorTabProps } from './darazor-tab-state';

export interface DarazorShell {
  darazorApiKey: string;
  darazorSelectedModel: string;
  currentPrimaryModel: string;
  darazorShowApiKey: boolean;
  darazorActiveCategory: string;
  darazorSaving: boolean;
  /** Reloads the configuration snapshot from the gateway. */
  loadConfig(): void;
  requestUpdate(): void;
}

export type SaveHostedConfig = (key: string, modelId: string) => Promise<void>;

const savePageHostedConfig: SaveHostedConfig = (key, modelId) => darazorTabState().saveHostedConfig(key, modelId);

/** The key field's save: the key alone; a failure only reaches the console. */
export async function saveHostedKey(shell: DarazorShell, save: SaveHostedConfig = savePageHostedConfig): Promise<void> {
  shell.darazorSaving = true;
  try {
    await save(shell.darazorApiKey, '');
    shell.loadConfig();
  } catch (error) {
    console.error('一站式保存失败:', error);
  } finally {
    shell.darazorSaving = false;
  }
}

export function darazorTabProps(shell: DarazorShell, save: SaveHostedConfig = savePageHostedConfig): DarazorTabProps {
  return {
    apiKey: shell.darazorApiKey,
    selectedModel: shell.darazorSelectedModel,
    currentPrimaryModel: shell.currentPrimaryModel,
    showApiKey: shell.darazorShowApiKey,
    activeCategory: shell.darazorActiveCategory,
    saving: shell.darazorSaving,
    onApiKeyChange: (text) => {
      shell.darazorApiKey = text;
    },
    onToggleShowApiKey: () => {
      shell.darazorShowApiKey = !shell.darazorShowApiKey;
    },
    onCategoryChange: (key) => {
      shell.darazorActiveCategory = key;
    },
    onModelSelect: (id) => {
      shell.darazorSelectedModel = id;
      shell.loadConfig();
    },
    onSave: () => void saveHostedKey(shell, save),
    requestUpdate: () => shell.requestUpdate(),
  };
}
