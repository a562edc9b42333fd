// The channels view's state: the channel status (probed when the tab opens),
// the channel sections of the configuration in an editor of their own, the
// WhatsApp QR log-in and the Nostr profile editor.
import { channelsLogout, channelsStatus, webLoginStart, webLoginWait } from '../../gateway/methods';
import { ownText, t, type ShownText } from '../../i18n/i18n';
import { ConfigController, type ConfigViewHost } from '../config/controller';
import { DiscardQuestion } from '../discard-question';
import type { ConfigEditorScope } from '../config/config-scopes';
import { ViewController, errorText } from '../view-controller';
import { readChannelsStatus, type ChannelsStatus, type NostrProfile } from './channels-status';
import { importNostrProfile, saveNostrProfile, type GatewayHttp } from './nostr-profile-http';
import { formFollowingStored } from '../follow-stored';

export const LOGGED_OUT = '已登出。';
const STATUS_TIMEOUT_MS = 8000;
const LOGIN_START_TIMEOUT_MS = 30_000;
const LOGIN_WAIT_TIMEOUT_MS = 120_000;

export const CHANNEL_CONFIG_SCOPE: ConfigEditorScope = {
  sections: ['channels'],
  excluded: [],
  // Read at each render, so the editor's title follows the locale.
  get rootLabel() {
    return t('channels.configTitle');
  },
  modeToggle: false,
};

export interface ChannelsViewHost extends ConfigViewHost {
  readonly settings: { gatewayUrl: string; token: string };
  readonly basePath: string;
  /** The hello of the current connection: its snapshot holds the gateway's health. */
  readonly hello?: { snapshot?: { health?: unknown } } | null;
}

export interface WhatsAppLogin {
  busy: 'start' | 'wait' | 'logout' | null;
  qrDataUrl: string | null;
  message: string | null;
  error: string | null;
}

export interface NostrEditor {
  accountId: string;
  profile: NostrProfile;
  /** The profile as last loaded or saved: the form is unsaved while `profile` is another. */
  loadedProfile: NostrProfile;
  busy: 'save' | 'import' | null;
  message: ShownText | null;
  error: string | null;
}

export class ChannelsController extends ViewController {
  protected override readonly subject = 'channel status';
  status: ChannelsStatus | null = null;
  readonly config: ConfigController;
  whatsapp: WhatsAppLogin = { busy: null, qrDataUrl: null, message: null, error: null };
  nostr: NostrEditor | null = null;
  /** Asks before another account's profile drops the open one's unsaved fields. */
  readonly question: DiscardQuestion;

  constructor(protected override readonly host: ChannelsViewHost) {
    super(host);
    this.config = new ConfigController(host);
    this.question = new DiscardQuestion(host);
  }

  get health(): unknown {
    return this.host.hello?.snapshot?.health ?? null;
  }

  /** The status (probing when asked) and the channel sections of the configuration. */
  load({ probe }: { probe: boolean }): Promise<boolean> {
    void this.config.load(CHANNEL_CONFIG_SCOPE);
    return this.run(async (client) => {
      const status = readChannelsStatus(await channelsStatus(client, { probe, timeoutMs: STATUS_TIMEOUT_MS }));
      return () => this.showStatus(status);
    });
  }

  // ---- WhatsApp: show the QR, wait for the scan, log out

  startWhatsAppLogin(force: boolean): Promise<void> {
    return this.whatsAppStep('start', async (client) => {
      const answer = await webLoginStart(client, { force, timeoutMs: LOGIN_START_TIMEOUT_MS });
      this.whatsapp.qrDataUrl = typeof answer.qrDataUrl === 'string' && answer.qrDataUrl.startsWith('data:image/') ? answer.qrDataUrl : null;
      this.whatsapp.message = typeof answer.message === 'string' ? answer.message : null;
    });
  }

  waitWhatsAppLogin(): Promise<void> {
    return this.whatsAppStep('wait', async (client) => {
      const answer = await webLoginWait(client, { timeoutMs: LOGIN_WAIT_TIMEOUT_MS });
      this.whatsapp.message = typeof answer.message === 'string' ? answer.message : null;
      if (answer.connected === true) this.whatsapp.qrDataUrl = null;
    });
  }

  logoutWhatsApp(): Promise<void> {
    return this.whatsAppStep('logout', async (client) => {
      await channelsLogout(client, { channel: 'whatsapp' });
      this.whatsapp.qrDataUrl = null;
      this.whatsapp.message = LOGGED_OUT;
    });
  }

  // One step at a time; each ends with a fresh status (without probing).
  private async whatsAppStep(step: WhatsAppLogin['busy'], action: (client: NonNullable<ReturnType<ChannelsController['client']>>) => Promise<void>): Promise<void> {
    const client = this.client();
    if (!client || this.whatsapp.busy) return;
    this.whatsapp = { ...this.whatsapp, busy: step, error: null };
    this.host.requestUpdate();
    try {
      await action(client);
    } catch (error) {
      this.whatsapp.error = errorText(error);
    }
    this.whatsapp = { ...this.whatsapp, busy: null };
    this.host.requestUpdate();
    await this.run(async (again) => {
      const status = readChannelsStatus(await channelsStatus(again, { probe: false, timeoutMs: STATUS_TIMEOUT_MS }));
      return () => this.showStatus(status);
    }, { quiet: true });
  }

  private showStatus(status: ChannelsStatus): void {
    this.status = status;
    this.followNostrProfile();
  }

  // ---- Nostr profile

  // The open profile as the new status lists it: the fields the user has not
  // touched follow, so a save does not put back what another client replaced.
  private followNostrProfile(): void {
    const editor = this.nostr;
    if (!editor || editor.busy) return;
    const listed = this.nostrAccount(editor.accountId)?.profile;
    if (!listed) return;
    const updated = { ...listed };
    if (JSON.stringify(updated) === JSON.stringify(editor.loadedProfile)) return;
    this.nostr = { ...editor, profile: formFollowingStored(editor.loadedProfile, editor.profile, updated), loadedProfile: updated };
  }

  private nostrAccount(accountId: string) {
    return this.status?.channels.find((channel) => channel.id === 'nostr')?.accounts.find((candidate) => candidate.accountId === accountId);
  }

  /** Opens an account's profile; the open one's unsaved fields go only once the user confirms. */
  editNostrProfile(accountId: string): Promise<void> {
    const unsaved = this.nostrDirty();
    // The open account again keeps what is typed.
    if (unsaved && this.nostr?.accountId === accountId) return Promise.resolve();
    return this.question.ask(unsaved, () => this.openNostrProfile(accountId));
  }

  nostrDirty(): boolean {
    return this.nostr !== null && this.nostr.profile !== this.nostr.loadedProfile;
  }

  private openNostrProfile(accountId: string): void {
    const profile = { ...this.nostrAccount(accountId)?.profile };
    this.nostr = { accountId, profile, loadedProfile: profile, busy: null, message: null, error: null };
    this.host.requestUpdate();
  }

  setNostrField(field: keyof NostrProfile, value: string): void {
    if (!this.nostr) return;
    this.nostr = { ...this.nostr, profile: { ...this.nostr.profile, [field]: value } };
    this.host.requestUpdate();
  }

  closeNostrProfile(): void {
    this.nostr = null;
    this.host.requestUpdate();
  }

  saveNostrProfile(): Promise<void> {
    return this.nostrStep('save', async (editor) => {
      const profile = await saveNostrProfile(this.gatewayHttp(), editor.accountId, editor.profile);
      return { profile, message: ownText('channels.nostr.saved') };
    });
  }

  /** Fills the form with what the relays hold; nothing is stored until saved. */
  importNostrProfile(): Promise<void> {
    return this.nostrStep('import', async (editor) => {
      const imported = await importNostrProfile(this.gatewayHttp(), editor.accountId);
      return { profile: { ...editor.profile, ...imported }, message: ownText('channels.nostr.imported') };
    });
  }

  private async nostrStep(step: NostrEditor['busy'], action: (editor: NostrEditor) => Promise<{ profile: NostrProfile; message: ShownText }>): Promise<void> {
    const editor = this.nostr;
    if (!editor || editor.busy) return;
    this.nostr = { ...editor, busy: step, message: null, error: null };
    this.host.requestUpdate();
    try {
      const { profile, message } = await action(editor);
      // Fields typed while the step was under way stay as typed.
      const typed = this.nostr?.profile !== editor.profile;
      if (this.nostr?.accountId === editor.accountId) {
        const loadedProfile = step === 'save' ? profile : this.nostr.loadedProfile;
        this.nostr = { ...this.nostr, profile: typed ? this.nostr.profile : profile, loadedProfile, message, busy: null };
      }
    } catch (error) {
      if (this.nostr?.accountId === editor.accountId) this.nostr = { ...this.nostr, error: errorText(error), busy: null };
    }
    this.host.requestUpdate();
  }

  private gatewayHttp(): GatewayHttp {
    return { gatewayUrl: this.host.settings.gatewayUrl, basePath: this.host.basePath, token: this.host.settings.token };
  }

  protected override clearData(): void {
    this.status = null;
  }

  /** Another gateway: its channels' configuration and profiles are not those edited. Answers whether unsaved edits were dropped. */
  forgetGateway(): boolean {
    const unsaved = this.nostrDirty();
    this.question.cancel();
    this.nostr = null;
    this.status = null;
    return this.config.forgetGateway() || unsaved;
  }
}
