// The agents view's state and loads: the agent list, the configuration and
// every agent's identity, then the selected agent's identity and the data of
// its open panel; the editor of its core files; and its own settings in the
// configuration (model, tool and skill allow-lists), saved as the
// configuration editor saves.
import type { GatewayRequester } from '../../gateway/client';
import {
  agentIdentityGet, agentsFilesGet, agentsFilesList, agentsFilesSet, agentsList, channelsStatus, configGet,
  cronList, cronStatus, skillsStatus, toolsCatalog, toolsEffective,
} from '../../gateway/methods';
import type { ShownText } from '../../i18n/i18n';
import { ConfigDraft, saveConfigDraft } from '../config/config-draft';
import { readConfigSnapshot } from '../config/config-snapshot';
import type { JsonPath } from '../config/json-path';
import { DiscardQuestion } from '../discard-question';
import { ViewController, errorText, type ViewHost } from '../view-controller';
import { agentIdOf, agentSessionKey, selectedAgentId } from './agent-selection';
import { agentSettingsOf, modelPathOf, storedWithMember, type AgentSettings } from './agent-settings';
import { isPlainObject } from '../../settings/browser-storage';
import { asEditorText, lineEndOf, withLineEnd, type LineEnd } from './line-ends';
import { LatestRequest } from '../latest-request';

type Json = Record<string, unknown>;

export type AgentPanel = 'overview' | 'files' | 'tools' | 'skills' | 'channels' | 'cron';

/** The panels in the order the view offers them; each is labelled by "agents.panels.<id>". */
export const AGENT_PANELS: readonly AgentPanel[] = ['overview', 'files', 'tools', 'skills', 'channels', 'cron'];

/** The page's chat session (the effective tools are asked for it when it is the agent's). */
export interface AgentsHost extends ViewHost {
  readonly sessionKey: string;
}

/** One core file open in the editor. */
export interface AgentFileEdit {
  agentId: string;
  name: string;
  /** The content as last loaded or saved, as the editor shows it (line ends "\n"). */
  saved: string;
  draft: string;
  /** The line end the file is written with: the one it came with. */
  lineEnd: LineEnd;
  preview: boolean;
  /** The content has arrived; until then there is nothing to edit. */
  loaded: boolean;
  saving: boolean;
  error: string | null;
}

const objectOr = (value: unknown): Json | null => (isPlainObject(value) ? value : null);
const listOf = (value: unknown): Json[] => (Array.isArray(value) ? value.filter(isPlainObject) : []);

export class AgentsController extends ViewController {
  protected override readonly subject = 'agent list';
  list: Json | null = null;
  /** The configuration as the agent panels edit it; kept through reloads while unsaved. */
  readonly settings = new ConfigDraft();
  settingsSaving = false;
  /** Why the settings were not saved: the refusal (by key where it is ours) or the gateway's text. */
  settingsError: ShownText | null = null;
  readonly identities = new Map<string, Json>();
  /** The agent the user picked; the shown one follows the selection rule. */
  chosenAgentId: string | null = null;
  panel: AgentPanel = 'overview';
  /** The open panel's data for the shown agent, and its own error. */
  panelData: Json | null = null;
  panelError: string | null = null;
  panelLoading = false;
  file: AgentFileEdit | null = null;
  // A change of agent or panel makes an earlier panel answer stale.
  private panelGeneration = 0;
  /** The tab's load and the hello's list load both set the list: the latest request's answer counts. */
  private readonly listRequests = new LatestRequest();

  /** Asks before another agent, file or a close drops a core file's unsaved text. */
  readonly question: DiscardQuestion;

  constructor(protected override readonly host: AgentsHost) {
    super(host);
    this.question = new DiscardQuestion(host);
  }

  get agents(): Json[] {
    return listOf(this.list?.agents);
  }

  get selectedId(): string | null {
    return selectedAgentId(this.agents, this.chosenAgentId, this.list?.defaultId);
  }

  /** The tab's refresh. */
  load(): Promise<boolean> {
    return this.run(async (client, current) => {
      const latestList = this.listRequests.begin();
      const [list, config] = await Promise.all([agentsList(client), configGet(client).catch(() => null)]);
      if (!current()) return;
      if (latestList()) this.list = list ?? null;
      if (config) this.settings.take(readConfigSnapshot(config));
      await Promise.all(this.agents.map((agent) => this.loadIdentity(client, agentIdOf(agent))));
      await this.loadPanel();
    });
  }

  /**
   * The agent list alone (after a hello). It does not mark the view as
   * loading, so the tab's own load is never skipped for it.
   */
  async loadList(): Promise<void> {
    const client = this.client();
    if (!client) return;
    const latest = this.listRequests.begin();
    try {
      const list = await agentsList(client);
      if (latest()) this.list = list ?? null;
    } catch (error) {
      this.fail(error);
    }
    this.host.requestUpdate();
  }

  /** Another gateway: its agents' settings and files are not those edited. Answers whether unsaved edits were dropped. */
  forgetGateway(): boolean {
    const unsaved = this.settings.dirty || this.fileDirty();
    this.question.cancel();
    this.settings.snapshot = null;
    this.settings.discard();
    this.settingsError = null;
    this.chosenAgentId = null;
    this.clearData();
    this.host.requestUpdate();
    return unsaved;
  }

  protected override clearData(): void {
    this.list = null;
    this.identities.clear();
    this.panelData = null;
    this.file = null;
  }

  /** Shows another agent; an open file's unsaved text goes only once the user confirms. */
  selectAgent(agentId: string): Promise<void> {
    // The shown agent again keeps its open file.
    if (agentId === this.selectedId && this.fileDirty()) return Promise.resolve();
    return this.question.ask(this.fileDirty(), () => {
      this.chosenAgentId = agentId;
      this.file = null;
      return this.refreshSelected();
    });
  }

  selectPanel(panel: AgentPanel): Promise<void> {
    this.panel = panel;
    return this.loadPanel();
  }

  // The selected agent's identity, then its panel.
  private async refreshSelected(): Promise<void> {
    const client = this.client();
    const agentId = this.selectedId;
    if (client && agentId) await this.loadIdentity(client, agentId);
    await this.loadPanel();
  }

  private async loadIdentity(client: GatewayRequester, agentId: string): Promise<void> {
    if (agentId === '') return;
    try {
      const identity = await agentIdentityGet(client, { agentId });
      if (identity) this.identities.set(agentId, identity);
    } catch {
      // the list still names the agent
    }
  }

  /** The open panel's data for the selected agent (the overview needs nothing more). */
  async loadPanel(): Promise<void> {
    const client = this.client();
    const agentId = this.selectedId;
    const panel = this.panel;
    const generation = ++this.panelGeneration;
    this.panelData = null;
    this.panelError = null;
    if (!client || !agentId || panel === 'overview') {
      this.host.requestUpdate();
      return;
    }
    this.panelLoading = true;
    this.host.requestUpdate();
    try {
      const data = await this.fetchPanel(client, agentId, panel);
      if (generation === this.panelGeneration) this.panelData = data;
    } catch (error) {
      if (generation === this.panelGeneration) this.panelError = errorText(error);
    } finally {
      if (generation === this.panelGeneration) this.panelLoading = false;
      this.host.requestUpdate();
    }
  }

  private async fetchPanel(client: GatewayRequester, agentId: string, panel: Exclude<AgentPanel, 'overview'>): Promise<Json> {
    switch (panel) {
      case 'files':
        return (await agentsFilesList(client, { agentId })) ?? {};
      case 'tools': {
        const sessionKey = agentSessionKey(agentId, this.list?.mainKey, this.host.sessionKey);
        const [catalog, effective] = await Promise.all([
          toolsCatalog(client, { agentId, includePlugins: true }),
          toolsEffective(client, { agentId, sessionKey }),
        ]);
        return { catalog, effective };
      }
      case 'skills':
        return (await skillsStatus(client, { agentId })) ?? {};
      case 'channels':
        return (await channelsStatus(client, { probe: false, timeoutMs: 8000 })) ?? {};
      case 'cron': {
        const [status, jobs] = await Promise.all([cronStatus(client), cronList(client, {})]);
        return { status, jobs: listOf(jobs?.jobs).filter((job) => job.agentId === undefined || job.agentId === agentId) };
      }
    }
  }

  // ---- the core files

  /** Opens another core file; the open one's unsaved text goes only once the user confirms. */
  chooseFile(name: string): Promise<void> {
    return this.question.ask(this.fileDirty(), () => this.openFile(name));
  }

  async openFile(name: string): Promise<void> {
    const client = this.client();
    const agentId = this.selectedId;
    if (!client || !agentId) return;
    this.file = { agentId, name, saved: '', draft: '', lineEnd: '\n', preview: false, loaded: false, saving: false, error: null };
    this.host.requestUpdate();
    try {
      const answer = await agentsFilesGet(client, { agentId, name });
      const file = objectOr(answer?.file) ?? answer;
      const content = typeof file?.content === 'string' ? file.content : '';
      const shown = asEditorText(content);
      // A second answer for the same file (opened twice) leaves the draft typed since the first.
      if (this.isOpen({ agentId, name }) && !this.file!.loaded) {
        this.file = { ...this.file!, saved: shown, draft: shown, lineEnd: lineEndOf(content), loaded: true };
      }
    } catch (error) {
      if (this.isOpen({ agentId, name })) this.file = { ...this.file!, error: errorText(error) };
    }
    this.host.requestUpdate();
  }

  editFile(draft: string): void {
    if (!this.file?.loaded) return;
    this.file = { ...this.file, draft };
    this.host.requestUpdate();
  }

  togglePreview(): void {
    if (!this.file) return;
    this.file = { ...this.file, preview: !this.file.preview };
    this.host.requestUpdate();
  }

  /** Closes the file; its unsaved text goes only once the user confirms. */
  closeFile(): Promise<void> {
    return this.question.ask(this.fileDirty(), () => {
      this.file = null;
      this.host.requestUpdate();
    });
  }

  fileDirty(): boolean {
    return this.file !== null && this.file.draft !== this.file.saved;
  }

  /** Saves the draft; the file list is reloaded so its sizes and times follow. */
  async saveFile(): Promise<void> {
    const client = this.client();
    const file = this.file;
    if (!client || !file?.loaded || file.saving) return;
    this.file = { ...file, saving: true, error: null };
    this.host.requestUpdate();
    try {
      await agentsFilesSet(client, { agentId: file.agentId, name: file.name, content: withLineEnd(file.draft, file.lineEnd) });
      if (this.isOpen(file)) this.file = { ...this.file!, saved: file.draft, saving: false };
      if (this.panel === 'files') await this.loadPanel();
    } catch (error) {
      if (this.isOpen(file)) this.file = { ...this.file!, saving: false, error: errorText(error) };
    }
    this.host.requestUpdate();
  }

  // An answer about a file counts only while that very file, of that agent, is open.
  private isOpen(file: { agentId: string; name: string }): boolean {
    return this.file?.agentId === file.agentId && this.file.name === file.name;
  }

  // ---- the agent's own settings in the configuration

  /** The agent's settings as edited, or null when the configuration holds none for it. */
  settingsOf(agentId: string): AgentSettings | null {
    return agentSettingsOf(this.settings.working, agentId);
  }

  /** The agent's model; an empty text removes it. */
  setModel(agentId: string, model: string): void {
    const settings = this.settingsOf(agentId);
    if (!settings) return;
    this.editSettings(modelPathOf(this.settings.working, settings), model.trim() === '' ? undefined : model.trim());
  }

  /** A tool in or out of the agent's tool allow-list (only where it has one). */
  setToolAllowed(agentId: string, tool: string, allowed: boolean): void {
    const settings = this.settingsOf(agentId);
    if (!settings?.toolsAllow) return;
    const path = [...settings.path, 'tools', 'allow'];
    this.editSettings(path, storedWithMember(this.settings.working, path, tool, allowed));
  }

  /** A skill in or out of the agent's skill allow-list (only where it has one). */
  setSkillAllowed(agentId: string, skill: string, allowed: boolean): void {
    const settings = this.settingsOf(agentId);
    if (!settings?.skills) return;
    const path = [...settings.path, 'skills'];
    this.editSettings(path, storedWithMember(this.settings.working, path, skill, allowed));
  }

  /** Saves the whole configuration with the hash the edits started from, then loads it again. */
  async saveSettings(): Promise<void> {
    const client = this.client();
    if (!client || this.settingsSaving) return;
    this.settingsSaving = true;
    this.host.requestUpdate();
    this.settingsError = await saveConfigDraft(client, this.settings, () => this.reloadSettings(client));
    this.settingsSaving = false;
    this.host.requestUpdate();
  }

  /** Drops the unsaved settings and loads the configuration again. */
  async discardSettings(): Promise<void> {
    const client = this.client();
    if (!client || this.settingsSaving) return;
    this.settings.discard();
    this.settingsError = null;
    try {
      await this.reloadSettings(client);
    } catch (error) {
      this.settingsError = errorText(error);
    }
    this.host.requestUpdate();
  }

  private async reloadSettings(client: GatewayRequester): Promise<void> {
    this.settings.take(readConfigSnapshot(await configGet(client)));
  }

  private editSettings(path: JsonPath, value: unknown): void {
    this.settings.set(path, value);
    this.host.requestUpdate();
  }
}
