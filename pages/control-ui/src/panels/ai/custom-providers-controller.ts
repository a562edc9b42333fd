// State and actions of the custom-provider panel, without DOM: loads with an
// abort source and a request version (a late answer of an older load is
// dropped), the add/edit form, saving, deleting and switching models. The
// element hosts it and re-renders on every change. The client changes
// brimvale.json for a save, a delete and a switch: they wait in the page's
// write queue, so a hosted save that works on a document read before them
// cannot undo them.
import { desktopErrorText } from '../../desktop/bridge';
import { FlashTimer } from '../../ui/flash-timer';
import type { Outcome } from './outcome';
import {
  deleteProvider, getAiConfig, getOfficialProviders, saveProvider, switchModel,
  type AiConfigOverview, type ConfiguredProvider, type ProviderPreset,
} from '../../desktop/commands';
import {
  DEFAULT_API_TYPE, matchingPreset, modelConfigs, modelIdsToSave, normalizeAiConfig, presetSelection, holdsPrimaryModel,
  storedApiType,
} from './provider-records';
import { providerNameProblem, providerNameTaken } from './model-ref';
import { pageWriteQueue } from '../system-settings/write-queue';
import { keepPanelDraft, takePanelDraft } from '../../ui/panel-drafts';

/** The tab the panel sits on; its unsaved form is kept under it while another tab shows. */
export const CUSTOM_PROVIDERS_TAB = 'darazor';

// The open form as the user left it.
type FormDraft = Pick<CustomProvidersController,
  'addStep' | 'selectedOfficial' | 'editingProvider' | 'formProviderName' | 'formBaseUrl' | 'formApiKey' | 'formApiType' |
  'formSelectedModels' | 'formCustomModelId'> & { formStart: string };

export const SWITCH_OUTCOME_MS = 5_000;
export const SWITCH_SUCCESS = '✓ 已切换模型，请在聊天中发送 /new 开启新会话';
const INITIAL_LOADING_STATUS = '初始化中...';

const failure = (message: string): Outcome => ({ success: false, message });

export interface CustomProvidersHost {
  readonly isConnected: boolean;
  requestUpdate(): void;
  /** Sends `primary-model-changed` with this model reference or null. */
  announcePrimaryModel(modelId: string | null): void;
}

export type AddStep = 'select' | 'configure';

export class CustomProvidersController {
  loading = false;
  loadingStatus = INITIAL_LOADING_STATUS;
  /** The load error, or a switch outcome; `success` tells a success text from a failure. */
  notice: Outcome | null = null;
  officialProviders: ProviderPreset[] = [];
  aiConfig: AiConfigOverview | null = null;
  showAddForm = false;
  addStep: AddStep = 'select';
  selectedOfficial: ProviderPreset | null = null;
  formProviderName = '';
  formBaseUrl = '';
  formApiKey = '';
  formApiType = DEFAULT_API_TYPE;
  formShowApiKey = false;
  formSelectedModels: string[] = [];
  formCustomModelId = '';
  formSaving = false;
  formError: string | null = null;
  editingProvider: ConfiguredProvider | null = null;
  // The form's fields as opened (empty, a preset chosen, a provider to
  // edit): it holds unsaved edits while they are other.
  private formStart = '';
  deleteConfirmProvider: string | null = null;
  deleting = false;
  expandedProviders = new Set<string>();
  private loadAbort: AbortController | null = null;
  private aiConfigRequestVersion = 0;
  private readonly switchOutcomeTimer = new FlashTimer();

  constructor(private readonly host: CustomProvidersHost) {}

  /** The text of `notice`. */
  get error(): string | null {
    return this.notice?.message ?? null;
  }

  // ---- lifecycle and loading

  connected(): void {
    const draft = takePanelDraft<FormDraft>(CUSTOM_PROVIDERS_TAB);
    if (draft) {
      Object.assign(this, draft);
      this.showAddForm = true;
      this.changed();
    }
    if (!this.aiConfig && !this.loadAbort) void this.loadData();
  }

  disconnected(): void {
    keepPanelDraft(CUSTOM_PROVIDERS_TAB, this.formDirty ? this.formDraft() : null);
    this.loadAbort?.abort();
    this.loadAbort = null;
    this.aiConfigRequestVersion += 1;
    this.loading = false;
    this.switchOutcomeTimer.cancel();
  }

  async loadData(): Promise<void> {
    this.loadAbort?.abort();
    const abort = new AbortController();
    this.loadAbort = abort;
    const superseded = () => abort.signal.aborted || this.loadAbort !== abort;
    this.loading = true;
    this.notice = null;
    this.loadingStatus = INITIAL_LOADING_STATUS;
    this.changed();
    try {
      const presets = await getOfficialProviders();
      if (superseded()) return;
      this.officialProviders = presets;
      const version = ++this.aiConfigRequestVersion;
      const config = await getAiConfig();
      if (superseded() || version !== this.aiConfigRequestVersion) return;
      this.aiConfig = normalizeAiConfig(config);
    } catch (error) {
      if (superseded()) return;
      this.notice = failure(desktopErrorText(error));
      console.error('Load Data Error:', error);
    } finally {
      if (this.loadAbort === abort) {
        this.loadAbort = null;
        this.loading = false;
        this.changed();
      }
    }
  }

  /** "强制刷新": the loading view gives way to a fresh load. */
  forceReload(): void {
    this.loading = false;
    this.aiConfig = null;
    this.notice = null;
    void this.loadData();
  }

  /** True when the answer was stored (still the newest request, element still connected). */
  async refreshConfig(): Promise<boolean> {
    const version = ++this.aiConfigRequestVersion;
    try {
      const config = await getAiConfig();
      if (version !== this.aiConfigRequestVersion || !this.host.isConnected) return false;
      this.aiConfig = normalizeAiConfig(config);
      this.changed();
      return true;
    } catch (error) {
      if (version === this.aiConfigRequestVersion) console.error('refreshConfig error:', error);
      return false;
    }
  }

  // ---- provider cards

  toggleExpanded(name: string): void {
    const expanded = new Set(this.expandedProviders);
    if (!expanded.delete(name)) expanded.add(name);
    this.expandedProviders = expanded;
    this.changed();
  }

  async switchToModel(modelId: string): Promise<void> {
    try {
      await pageWriteQueue.run(() => switchModel({ modelId }));
      const stored = await this.refreshConfig();
      this.host.announcePrimaryModel(modelId);
      this.notice = stored ? { success: true, message: SWITCH_SUCCESS } : failure('模型已切换，但刷新配置失败，请手动刷新');
      // Only a success clears itself; a failure stays until the next action.
      this.switchOutcomeTimer.resetAfter(SWITCH_OUTCOME_MS, () => {
        if (this.notice?.success) {
          this.notice = null;
          this.changed();
        }
      });
    } catch (error) {
      this.notice = failure(`切换模型失败: ${desktopErrorText(error)}`);
    }
    this.changed();
  }

  askDelete(name: string | null): void {
    this.deleteConfirmProvider = name;
    this.changed();
  }

  async deleteProviderNamed(name: string): Promise<void> {
    this.deleting = true;
    this.changed();
    const wasPrimary = holdsPrimaryModel(name, this.aiConfig?.primary_model);
    try {
      await pageWriteQueue.run(() => deleteProvider({ providerName: name }));
      this.deleteConfirmProvider = null;
      await this.loadData();
      if (wasPrimary) this.host.announcePrimaryModel(null);
    } catch (error) {
      this.notice = failure(`删除供应商失败: ${desktopErrorText(error)}`);
    } finally {
      this.deleting = false;
      this.changed();
    }
  }

  // ---- the add/edit form

  resetForm(): void {
    this.showAddForm = false;
    this.addStep = 'select';
    this.selectedOfficial = null;
    this.formProviderName = '';
    this.formBaseUrl = '';
    this.formApiKey = '';
    this.formApiType = DEFAULT_API_TYPE;
    this.formShowApiKey = false;
    this.formSelectedModels = [];
    this.formCustomModelId = '';
    this.formSaving = false;
    this.formError = null;
    this.editingProvider = null;
    this.formStart = this.formText();
    this.changed();
  }

  openAdd(): void {
    this.resetForm();
    this.showAddForm = true;
    this.changed();
  }

  openEdit(provider: ConfiguredProvider): void {
    this.resetForm();
    const preset = matchingPreset(provider.name, this.officialProviders);
    this.showAddForm = true;
    this.addStep = 'configure';
    this.editingProvider = provider;
    this.formProviderName = provider.name;
    this.formBaseUrl = provider.base_url;
    this.formSelectedModels = provider.models.map((model) => model.id);
    this.selectedOfficial = preset;
    this.formApiType = storedApiType(provider) || preset?.api_type || DEFAULT_API_TYPE;
    this.formStart = this.formText();
    this.changed();
  }

  choosePreset(preset: ProviderPreset | null): void {
    this.selectedOfficial = preset;
    this.formProviderName = preset?.id ?? '';
    this.formBaseUrl = preset?.default_base_url ?? '';
    this.formApiType = preset?.api_type ?? DEFAULT_API_TYPE;
    this.formSelectedModels = preset ? presetSelection(preset) : [];
    this.addStep = 'configure';
    this.formStart = this.formText();
    this.changed();
  }

  backToPresets(): void {
    this.addStep = 'select';
    this.changed();
  }

  setField(field: 'formProviderName' | 'formBaseUrl' | 'formApiKey' | 'formApiType' | 'formCustomModelId', value: string): void {
    this[field] = value;
    this.changed();
  }

  toggleShowApiKey(): void {
    this.formShowApiKey = !this.formShowApiKey;
    this.changed();
  }

  toggleModel(id: string): void {
    this.formSelectedModels = this.formSelectedModels.includes(id)
      ? this.formSelectedModels.filter((selected) => selected !== id)
      : [...this.formSelectedModels, id];
    this.changed();
  }

  addCustomModel(): void {
    const id = this.formCustomModelId.trim();
    if (id === '' || this.formSelectedModels.some((selected) => selected.trim() === id)) return;
    this.formSelectedModels = [...this.formSelectedModels, id];
    this.formCustomModelId = '';
    this.changed();
  }

  removeModel(id: string): void {
    this.formSelectedModels = this.formSelectedModels.filter((selected) => selected !== id);
    this.changed();
  }

  async handleSaveProvider(): Promise<void> {
    const providerName = this.formProviderName.trim();
    const baseUrl = this.formBaseUrl.trim();
    const apiKey = this.formApiKey.trim();
    const ids = modelIdsToSave(this.formSelectedModels);
    if (!providerName || !baseUrl || ids.length === 0) {
      this.formError = '请填写完整的供应商信息并至少选择一个模型';
      this.changed();
      return;
    }
    // The name is the part of every model reference before "/".
    const nameProblem = providerNameProblem(this.formProviderName);
    if (nameProblem) {
      this.formError = nameProblem;
      this.changed();
      return;
    }
    this.formSaving = true;
    this.formError = null;
    this.changed();
    const primaryBefore = this.aiConfig?.primary_model ?? null;
    const adding = this.editingProvider === null;
    try {
      const models = modelConfigs({ ids, editing: this.editingProvider, preset: this.selectedOfficial, formApiType: this.formApiType });
      const provider = { providerName, baseUrl, apiKey: apiKey || null, apiType: this.formApiType, models };
      // A save replaces a provider of the same name: a new one may not take
      // a name in use. Asked of the file in the queue, just before the save,
      // so a provider added meanwhile (another window, the CLI) counts too.
      const refused = await pageWriteQueue.run(async () => {
        const taken = adding ? providerNameTaken(providerName, (await getAiConfig()).configured_providers ?? []) : null;
        if (taken === null) await saveProvider(provider);
        return taken;
      });
      if (refused !== null) {
        this.formError = refused;
        this.formSaving = false;
        this.changed();
        return;
      }
    } catch (error) {
      this.formError = `保存失败: ${desktopErrorText(error)}`;
      this.formSaving = false;
      this.changed();
      return;
    }
    this.resetForm();
    await this.loadData();
    const primaryAfter = this.aiConfig?.primary_model ?? null;
    if (primaryAfter !== primaryBefore) this.host.announcePrimaryModel(primaryAfter);
  }

  /** Whether the open add/edit form holds input not saved yet. */
  get formDirty(): boolean {
    return this.showAddForm && this.formText() !== this.formStart;
  }

  private formDraft(): FormDraft {
    const { addStep, selectedOfficial, editingProvider, formProviderName, formBaseUrl, formApiKey, formApiType, formSelectedModels, formCustomModelId, formStart } = this;
    return { addStep, selectedOfficial, editingProvider, formProviderName, formBaseUrl, formApiKey, formApiType, formSelectedModels, formCustomModelId, formStart };
  }

  private formText(): string {
    return JSON.stringify([this.formProviderName, this.formBaseUrl, this.formApiKey, this.formApiType, this.formSelectedModels, this.formCustomModelId]);
  }

  private changed(): void {
    this.host.requestUpdate();
  }
}
