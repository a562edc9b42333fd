// The channel editor's state and loads, without DOM: the channel list, the
// selected channel's form, save, clear and the quick test; the pairing block
// and the WhatsApp log-in are its parts. Connecting the host loads; leaving
// stops every poll and time-out and aborts the load.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { desktopErrorText } from '../../desktop/bridge';
import { clearChannelConfig, getChannelsConfig, saveChannelConfig, testChannel, type ChannelConfig } from '../../desktop/commands';
import { ChannelPairing } from './channel-pairing';
import { buildConfigForm, mergeFormIntoConfig, type ConfigForm } from './channel-form-state';
import { ownChannelForm, sortChannelsForDisplay } from './channel-forms';
import { shouldShowPairing, validateConfigBeforeSave } from './channel-rules';
import { WhatsAppLogin } from './whatsapp-login';
import { keepPanelDraft, takePanelDraft } from '../../ui/panel-drafts';

/** The tab the editor sits on; its unsaved form is kept under it while another tab shows. */
export const CHANNEL_EDITOR_TAB = 'messages';

/** The fields the user changed on one channel's form, kept while another tab shows. */
interface ChannelFormDraft {
  channelId: string;
  typed: ConfigForm;
}

/** What the result block shows. */
export interface TestResult {
  success: boolean;
  message: string;
  error: string | null;
}

export interface ChannelEditorOptions {
  /** A blocking notice to the user (the window's alert). */
  alert?: (text: string) => void;
}

const result = (success: boolean, message: string, error: string | null = null): TestResult => ({ success, message, error });

export class ChannelEditorController implements ReactiveController {
  channels: ChannelConfig[] = [];
  loading = true;
  selectedChannel: string | null = null;
  configForm: ConfigForm = {};
  saving = false;
  testing = false;
  clearing = false;
  showClearConfirm = false;
  testResult: TestResult | null = null;
  visiblePasswords = new Set<string>();
  selectedChannelConfig: Record<string, unknown> = {};
  /** The channel the user chose while the form held unsaved input: shown once they confirm dropping it. */
  pendingChannel: string | null = null;

  readonly pairing: ChannelPairing;
  readonly whatsAppLogin: WhatsAppLogin;

  private connected = false;
  private loadAbort: AbortController | null = null;

  constructor(private readonly host: ReactiveControllerHost, options: ChannelEditorOptions = {}) {
    const alert = options.alert ?? ((text: string) => window.alert(text));
    const changed = () => this.host.requestUpdate();
    this.pairing = new ChannelPairing({
      isConnected: () => this.connected,
      isSelected: (id) => this.selectedChannel === id,
      pairingApplies: (id) => this.connected && this.selectedChannel === id && this.pairingShowsFor(this.findChannel(id)),
      changed,
    });
    this.whatsAppLogin = new WhatsAppLogin({
      isConnected: () => this.connected,
      loggedIn: () => {
        void this.fetchChannels();
        this.testResult = result(true, 'WhatsApp 登录成功！');
      },
      changed,
      alert,
    });
    host.addController(this);
  }

  hostConnected(): void {
    this.connected = true;
    this.loadAbort?.abort();
    this.loadAbort = new AbortController();
    void this.init(this.loadAbort.signal);
  }

  hostDisconnected(): void {
    // A load still running has not taken the kept draft back yet.
    if (!this.loading) keepPanelDraft(CHANNEL_EDITOR_TAB, this.formDraft());
    this.connected = false;
    this.loadAbort?.abort();
    this.loadAbort = null;
    this.whatsAppLogin.stop();
    this.pairing._stopPairingPoll();
    this.pairing.invalidateApproval();
  }

  /** The selected channel, when the list holds it. */
  get selected(): ChannelConfig | undefined {
    return this.findChannel(this.selectedChannel);
  }

  /** Whether the form holds input the selected channel's saved configuration does not. */
  get formDirty(): boolean {
    const channel = this.selected;
    return channel !== undefined && JSON.stringify(this.configForm) !== JSON.stringify(buildConfigForm(channel.channel_type, this.selectedChannelConfig));
  }

  /** The fields whose text differs from the saved configuration's, or null when none does. */
  private formDraft(): ChannelFormDraft | null {
    const channel = this.selected;
    if (channel === undefined || !this.formDirty) return null;
    const saved = buildConfigForm(channel.channel_type, this.selectedChannelConfig);
    const typed = Object.fromEntries(Object.entries(this.configForm).filter(([key, text]) => saved[key] !== text));
    return { channelId: channel.id, typed };
  }

  /** Whether the pairing block shows for the selected channel and the form's policy. */
  get showsPairing(): boolean {
    return this.pairingShowsFor(this.selected);
  }

  async init(signal: AbortSignal): Promise<void> {
    this.loading = true;
    this.changed();
    try {
      if (signal.aborted) return;
      const channels = (await this.fetchChannels()) ?? [];
      if (signal.aborted) return;
      const draft = takePanelDraft<ChannelFormDraft>(CHANNEL_EDITOR_TAB);
      const kept = draft && channels.find((channel) => channel.id === draft.channelId);
      // Without its channel in the list (a failed load) the draft waits for the next opening.
      if (draft && !kept) keepPanelDraft(CHANNEL_EDITOR_TAB, draft);
      const first = kept ?? channels.find((channel) => channel.enabled) ?? channels[0];
      if (first) this.handleChannelSelect(first.id, channels);
      // The typed fields go over what the file holds now; the others show it.
      if (kept) this.configForm = { ...this.configForm, ...draft.typed };
    } finally {
      // A load replaced by a newer one leaves the flag to it.
      if (this.loadAbort === null || this.loadAbort.signal === signal) this.loading = false;
      this.changed();
    }
  }

  /** The channels in display order; a failure keeps the shown list and answers null. */
  async fetchChannels(): Promise<ChannelConfig[] | null> {
    try {
      const channels = sortChannelsForDisplay(await getChannelsConfig());
      this.channels = channels;
      this.changed();
      return channels;
    } catch (error) {
      console.error('获取渠道配置失败:', error);
      return null;
    }
  }

  /** The user's choice of a channel: the form's unsaved input goes only once confirmed. */
  chooseChannel(channelId: string): void {
    if (!this.formDirty) {
      this.handleChannelSelect(channelId);
      return;
    }
    this.pendingChannel = channelId;
    this.changed();
  }

  /** Answers the question `chooseChannel` asked: confirmed, the chosen channel shows; declined, the form stays as typed. */
  answerChannelSwitch(confirmed: boolean): void {
    const channelId = this.pendingChannel;
    this.pendingChannel = null;
    if (confirmed && channelId !== null) this.handleChannelSelect(channelId);
    else this.changed();
  }

  handleChannelSelect(channelId: string, channels: readonly ChannelConfig[] = this.channels): void {
    this.pendingChannel = null;
    if (channelId !== this.selectedChannel) {
      // A revealed secret or an open "确定清空？" belongs to the channel left.
      this.visiblePasswords = new Set();
      this.showClearConfirm = false;
    }
    this.selectedChannel = channelId;
    this.testResult = null;
    this.pairing.approveCode = '';
    this.pairing.hide();
    const channel = channels.find((candidate) => candidate.id === channelId);
    if (!channel) {
      this.selectedChannelConfig = {};
      this.configForm = {};
      this.changed();
      return;
    }
    this.configForm = buildConfigForm(channel.channel_type, channel.config);
    this.selectedChannelConfig = { ...channel.config };
    this.changed();
    if (shouldShowPairing(channel.channel_type, this.configForm.dmPolicy)) this.pairing._startPairingPoll(channelId);
  }

  /** An input's raw text (untrimmed); a changed direct-message policy shows or hides the pairing block. */
  setField(key: string, text: string): void {
    this.configForm = { ...this.configForm, [key]: text };
    this.changed();
    if (key !== 'dmPolicy' || this.selectedChannel === null) return;
    if (this.showsPairing) this.pairing._startPairingPoll(this.selectedChannel);
    else this.pairing.hide();
  }

  togglePasswordVisibility(key: string): void {
    const visible = new Set(this.visiblePasswords);
    if (!visible.delete(key)) visible.add(key);
    this.visiblePasswords = visible;
    this.changed();
  }

  async handleSave(): Promise<void> {
    const channel = this.selected;
    if (!channel) return;
    this.saving = true;
    this.changed();
    try {
      const config = mergeFormIntoConfig(channel.channel_type, this.selectedChannelConfig, this.configForm);
      const invalid = validateConfigBeforeSave(channel, config);
      if (invalid) {
        this.testResult = result(false, invalid);
        return;
      }
      const { id, channel_type, enabled } = channel;
      await saveChannelConfig({ channel: { id, channel_type, enabled, config } });
      // Without a fresh list the form stays as saved: an empty one would
      // make the next save send an empty configuration.
      const channels = await this.fetchChannels();
      if (channels) this.handleChannelSelect(id, channels);
      this.testResult = result(true, '配置保存成功');
    } catch (error) {
      console.error('Save failed:', error);
      this.testResult = result(false, '配置保存失败', desktopErrorText(error));
    } finally {
      this.saving = false;
      this.changed();
    }
  }

  handleShowClearConfirm(): void {
    if (this.selectedChannel === null) return;
    this.showClearConfirm = true;
    this.changed();
  }

  handleCancelClear(): void {
    this.showClearConfirm = false;
    this.changed();
  }

  async handleClearConfig(): Promise<void> {
    const channelId = this.selectedChannel;
    if (channelId === null) return;
    const channel = this.selected;
    const displayName = channel ? ownChannelForm(channel.channel_type)?.name ?? channel.channel_type : channelId;
    this.showClearConfirm = false;
    this.clearing = true;
    this.changed();
    try {
      await clearChannelConfig({ channelId });
      this.configForm = {};
      this.selectedChannelConfig = {};
      const channels = await this.fetchChannels();
      if (channels && this.selectedChannel !== null) this.handleChannelSelect(this.selectedChannel, channels);
      this.testResult = result(true, `${displayName} 配置已清空`);
    } catch (error) {
      this.testResult = result(false, '清空失败', desktopErrorText(error));
    } finally {
      this.clearing = false;
      this.changed();
    }
  }

  async handleQuickTest(): Promise<void> {
    const channelId = this.selectedChannel;
    if (channelId === null) return;
    this.testing = true;
    this.testResult = null;
    this.changed();
    try {
      const answer = await testChannel({ channelType: channelId });
      this.testResult = result(answer.success, answer.message, answer.error ?? null);
    } catch (error) {
      this.testResult = result(false, '测试失败', desktopErrorText(error));
    } finally {
      this.testing = false;
      this.changed();
    }
  }

  private findChannel(channelId: string | null): ChannelConfig | undefined {
    return channelId === null ? undefined : this.channels.find((channel) => channel.id === channelId);
  }

  private pairingShowsFor(channel: ChannelConfig | undefined): boolean {
    return channel !== undefined && shouldShowPairing(channel.channel_type, this.configForm.dmPolicy);
  }

  private changed(): void {
    this.host.requestUpdate();
  }
}
