// The page-wide state of the AI model tab: the hosted model list and key
// mask, the switcher's choice, the custom primary model, the connection test
// and the switch banner. It outlives the tab; each render of the tab hands
// it the shell's current properties and callbacks.
import { desktopErrorText } from '../../desktop/bridge';
import { getConfig, saveConfig, testAiConnection } from '../../desktop/commands';
import { connectionTestFailure, connectionTestOutcome } from './connection-test';
import { withHostedConfig } from './hosted-config';
import { HostedKeyState } from './hosted-key-state';
import { HostedModelList } from './hosted-model-list';
import { hostedModelOption, type HostedModelOption } from './hosted-model-option';
import { HOSTED_SERVICE_HOSTS, hostedBaseUrl, type HostedServiceHosts } from './hosted-service';
import { mergePatchOf, objectOr } from '../system-settings/json-members';
import { pageWriteQueue, type WriteQueue } from '../system-settings/write-queue';
import { HOSTED_REF_PREFIX } from './model-ref';
import { TimedOutcome } from './outcome';

/** Sent by the custom-provider panel on the window: detail {modelId: a model reference or null}. */
export const PRIMARY_MODEL_CHANGED = 'primary-model-changed';
export const SWITCH_BANNER_MS = 4_000;
export const CONNECTION_RESULT_MS = 10_000;

/** What the shell passes on every render of the tab. */
export interface DarazorTabProps {
  apiKey: string;
  selectedModel: string;
  currentPrimaryModel: string;
  showApiKey: boolean;
  activeCategory: string;
  saving: boolean;
  onApiKeyChange(text: string): void;
  onToggleShowApiKey(): void;
  onCategoryChange(key: string): void;
  onModelSelect(id: string): void;
  onSave(): void;
  requestUpdate(): void;
}

export type AiModelSubTab = 'darazor' | 'custom';

export interface DarazorTabDeps {
  fetch: typeof fetch;
  hosts: HostedServiceHosts;
  /** Where `primary-model-changed` is heard: the window. */
  events: Pick<EventTarget, 'addEventListener'>;
  /** The page's queue of settings writes, unless a test gives its own. */
  writes?: WriteQueue;
}

export class DarazorTabState {
  readonly hosts: HostedServiceHosts;
  readonly modelList: HostedModelList;
  readonly key = new HostedKeyState(() => this.update());
  subTab: AiModelSubTab = 'darazor';
  customPrimaryModel: string | null = null;
  lastSeenPrimaryModel = '';
  connectionTesting = false;
  readonly connectionResult = new TimedOutcome(CONNECTION_RESULT_MS, () => this.update());
  readonly switchBanner = new TimedOutcome(SWITCH_BANNER_MS, () => this.update());
  private listening = false;
  private firstLoadStarted = false;
  private requestUpdate: (() => void) | null = null;

  constructor(private readonly deps: DarazorTabDeps) {
    this.hosts = deps.hosts;
    this.modelList = new HostedModelList({ fetch: deps.fetch, hosts: deps.hosts, onChange: () => this.update() });
  }

  /** Every render: the first one loads the model list; the key is read while unknown; the primary model is followed. */
  prepare(props: Pick<DarazorTabProps, 'currentPrimaryModel' | 'requestUpdate'>): void {
    this.requestUpdate = props.requestUpdate;
    if (!this.firstLoadStarted) {
      this.firstLoadStarted = true;
      void this.modelList.load();
    }
    this.key.readIfUnknown();
    this.listenForPrimaryModel();
    const primary = props.currentPrimaryModel.trim();
    if (primary !== this.lastSeenPrimaryModel) {
      this.lastSeenPrimaryModel = primary;
      this.customPrimaryModel = primary !== '' && !primary.startsWith(HOSTED_REF_PREFIX) ? primary : null;
    }
  }

  hasKey(apiKey: string): boolean {
    return apiKey.trim() !== '' || this.key.mask !== null;
  }

  /** The listed option with that id, else one built from it; none without an id. */
  hostedOption(id: string): HostedModelOption | null {
    if (!id) return null;
    return this.modelList.models.find((option) => option.id === id) ?? hostedModelOption(id);
  }

  /** Writes the key (empty keeps the stored one) and, with a model id, makes that model the only hosted one and the primary. */
  // The change is worked out on the document read and only the members it
  // changed are sent (a whole document would round every integer above 2^53
  // in it); it waits in the page's write queue, so that a write landing
  // between the read and the write (a second switch) is not undone.
  async saveHostedConfig(key: string, modelId: string): Promise<void> {
    const option = this.hostedOption(modelId.trim());
    const savedKey = await (this.deps.writes ?? pageWriteQueue).run(async () => {
      const stored = await getConfig();
      const { config, savedKey } = withHostedConfig(stored, {
        key: key.trim(),
        option,
        baseUrl: hostedBaseUrl(this.modelList.activeHost),
        touchedAt: new Date().toISOString(),
      });
      await saveConfig({ config: mergePatchOf(objectOr(stored), config) });
      return savedKey;
    });
    this.key.take(savedKey);
  }

  /** A model card's button; ignored while a connection test runs. */
  async switchHostedModel(id: string, props: Pick<DarazorTabProps, 'apiKey' | 'onModelSelect'>): Promise<void> {
    if (this.connectionTesting) return;
    try {
      await this.saveHostedConfig(props.apiKey, id);
      props.onModelSelect(id);
      this.customPrimaryModel = null;
      const name = this.hostedOption(id)?.name ?? id;
      this.switchBanner.show({ success: true, message: `✓ 已切换为 ${name}，请在聊天中发送 /new 开启新会话` });
    } catch (error) {
      this.switchBanner.show({ success: false, message: `切换失败: ${desktopErrorText(error)}` });
    }
    this.update();
  }

  async runConnectionTest(provider: string, modelId?: string): Promise<void> {
    if (this.connectionTesting) return;
    this.connectionTesting = true;
    this.connectionResult.clear();
    this.update();
    const model = modelId ? `${provider}/${modelId}` : undefined;
    try {
      this.connectionResult.show(connectionTestOutcome(await testAiConnection(model === undefined ? { provider } : { provider, model }), model ?? provider));
    } catch (error) {
      this.connectionResult.show(connectionTestFailure(error));
    }
    this.connectionTesting = false;
    this.update();
  }

  /** The refresh button and "重试". */
  reloadModels(): void {
    this.key.allowRetry();
    void this.modelList.reload();
    this.update();
  }

  selectSubTab(subTab: AiModelSubTab): void {
    this.subTab = subTab;
    this.update();
  }

  update(): void {
    this.requestUpdate?.();
  }

  private listenForPrimaryModel(): void {
    if (this.listening) return;
    this.listening = true;
    this.deps.events.addEventListener(PRIMARY_MODEL_CHANGED, (event) => {
      const modelId = (event as CustomEvent<{ modelId?: unknown } | null>).detail?.modelId;
      this.customPrimaryModel = typeof modelId === 'string' && modelId !== '' ? modelId : null;
      this.update();
    });
  }
}

let pageState: DarazorTabState | null = null;

/** The one state of this page. */
export function darazorTabState(): DarazorTabState {
  pageState ??= new DarazorTabState({ fetch: (input, init) => window.fetch(input, init), hosts: HOSTED_SERVICE_HOSTS, events: window });
  return pageState;
}
