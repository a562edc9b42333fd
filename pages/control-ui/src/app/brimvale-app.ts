import { LitElement, html, nothing } from 'lit';
import { state } from 'lit/decorators.js';
import { resolveBasePath } from './base-path';
import { renderApprovalOverlay } from './approval-overlay';
import { GatewayController, type GatewayAccess, type GatewayControllerHost } from './gateway-controller';
import type { ApprovalDecision } from '../gateway/methods';
import type { SessionKeys } from '../gateway/session-defaults';
import { randomUuid } from '../gateway/uuid';
import { i18n } from '../i18n/i18n';
import { I18nController } from '../i18n/i18n-controller';
import { QUERY_TOKEN_WARNING, acceptPendingGateway, takeAddressIntake, type PendingGateway } from '../settings/address-intake';
import { renderGatewayUrlConfirmation } from '../settings/gateway-url-confirmation';
import { browserSettingsScope, loadSettings, saveSettings, type SettingsScope } from '../settings/settings-store';
import type { BorderRadius, UiSettings } from '../settings/ui-settings';
import { applyBorderRadius } from '../theme/roundness';
import { ThemeController } from '../theme/theme-controller';
import type { ThemeFamily, ThemeMode } from '../theme/theme-names';
import type { ThemeSwitchContext } from '../theme/theme-transition';

// The application element. It renders into its own light DOM so that the
// one global stylesheet reaches every view.
export class BrimvaleApp extends LitElement implements GatewayControllerHost {
  @state() settings: UiSettings;
  /** A gateway URL from the address, shown for confirmation; its token lives only here. */
  @state() pendingGateway: PendingGateway | null = null;
  /** The chat session the page shows. */
  @state() sessionKey: string;
  /** The session that configuration changes are applied for. */
  applySessionKey: string;
  readonly basePath: string;
  /** This page's client instance id, kept for the life of the page. */
  readonly clientInstanceId = randomUuid();
  @state() tab = 'chat';
  onboarding = false;
  /** The log-in gate's password lives in memory only. */
  password = '';
  readonly gateway = new GatewayController(this);

  private readonly settingsScope: SettingsScope;
  private readonly theme = new ThemeController();

  constructor() {
    super();
    new I18nController(this);
    this.basePath = resolveBasePath();
    this.settingsScope = browserSettingsScope(this.basePath);
    this.settings = loadSettings(this.settingsScope);
    this.sessionKey = this.settings.sessionKey;
    this.applySessionKey = this.settings.lastActiveSessionKey;
    this.startLocale();
  }

  protected override createRenderRoot(): HTMLElement {
    return this;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.takeAddressIntake();
    this.applyThemeFromSettings();
    this.connect();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.theme.dispose();
  }

  /** Stores a complete settings record and applies its theme and roundness. */
  applySettings(next: UiSettings): void {
    const previous = this.settings;
    this.settings = saveSettings(this.settingsScope, next);
    if (previous.theme !== this.settings.theme || previous.themeMode !== this.settings.themeMode) {
      this.theme.apply(this.settings.theme, this.settings.themeMode);
    }
    applyBorderRadius(document.documentElement, this.settings.borderRadius);
    this.applySessionKey = this.settings.lastActiveSessionKey;
  }

  setTheme(family: ThemeFamily, context?: ThemeSwitchContext): void {
    this.theme.switchTo(family, this.settings.themeMode, () => this.applySettings({ ...this.settings, theme: family }), context);
  }

  setThemeMode(mode: ThemeMode, context?: ThemeSwitchContext): void {
    this.theme.switchTo(this.settings.theme, mode, () => this.applySettings({ ...this.settings, themeMode: mode }), context);
  }

  setBorderRadius(value: BorderRadius): void {
    this.applySettings({ ...this.settings, borderRadius: value });
  }

  handleGatewayUrlConfirm(): void {
    if (!this.pendingGateway) return;
    this.applySettings(acceptPendingGateway(this.settings, this.pendingGateway));
    this.pendingGateway = null;
    this.connect();
  }

  handleGatewayUrlCancel(): void {
    this.pendingGateway = null;
  }

  /** Replaces the gateway client and connects with the stored gateway URL and token. */
  connect(): void {
    this.gateway.connect();
  }

  /** Answers the approval the overlay shows. */
  handleExecApprovalDecision(decision: ApprovalDecision): Promise<void> {
    return this.gateway.handleExecApprovalDecision(decision);
  }

  // ---- gateway: the settings the client connects with

  gatewayAccess(): GatewayAccess {
    return { gatewayUrl: this.settings.gatewayUrl, token: this.settings.token, password: this.password };
  }

  sessionKeys(): SessionKeys {
    return {
      sessionKey: this.sessionKey,
      storedSessionKey: this.settings.sessionKey,
      storedLastActiveSessionKey: this.settings.lastActiveSessionKey,
    };
  }

  applySessionKeys(keys: SessionKeys, save: boolean): void {
    this.sessionKey = keys.sessionKey;
    if (save) {
      this.applySettings({ ...this.settings, sessionKey: keys.storedSessionKey, lastActiveSessionKey: keys.storedLastActiveSessionKey });
    }
  }

  setLastActiveSessionKey(key: string): void {
    if (key !== this.settings.lastActiveSessionKey) this.applySettings({ ...this.settings, lastActiveSessionKey: key });
  }

  // ---- gateway: hooks the views fill; no-ops until those views exist

  resetChatRun(): void {}
  dropQueuedChatMessagesOfCurrentRun(): void {}
  sendNextQueuedChatMessage(): void {}
  handleChatEvent(_payload: unknown): void {}
  handleAgentEvent(_payload: unknown): void {}
  showSessionsError(_text: string | null): void {}
  loadSessions(): void {}
  loadAgentIdentity(): void {}
  loadAgents(): void {}
  loadHealth(): void {}
  loadNodes(_options: { quiet: boolean }): void {}
  loadDevices(_options: { quiet: boolean }): void {}
  loadCron(): void {}
  refreshActiveTab(): void {}

  // ---- rendering

  protected override render() {
    return html`
      ${this.gateway.connected ? this.renderConnected() : this.renderLoginGate()}
      ${renderGatewayUrlConfirmation(this.pendingGateway?.gatewayUrl ?? null, {
        onConfirm: () => this.handleGatewayUrlConfirm(),
        onCancel: () => this.handleGatewayUrlCancel(),
      })}
    `;
  }

  private renderConnected() {
    const { approvals, approvalBusy, approvalError } = this.gateway;
    return html`
      <main class="shell"><h1>Brimvale</h1><p>${i18n.t('login.subtitle')}</p></main>
      ${renderApprovalOverlay(
        { approvals, busy: approvalBusy, error: approvalError, nowMs: Date.now() },
        (decision) => void this.handleExecApprovalDecision(decision),
      )}`;
  }

  private renderLoginGate() {
    const { lastError } = this.gateway;
    return html`
      <main class="login-gate">
        <h1>Brimvale</h1>
        <p>${i18n.t('login.subtitle')}</p>
        ${lastError ? html`<div class="callout danger" role="alert">${lastError}</div>` : nothing}
      </main>`;
  }

  // The start-up language: the stored or browser choice, then the settings' own.
  private startLocale(): void {
    void i18n.loadLocale();
    if (this.settings.locale) void i18n.setLocale(this.settings.locale);
  }

  // Token, gateway URL and session from the page address, which is then
  // rewritten in place without them.
  private takeAddressIntake(): void {
    const intake = takeAddressIntake(window.location.href, this.settings);
    if (intake.tokenInQuery) console.warn(QUERY_TOKEN_WARNING);
    if (intake.settings) this.applySettings(intake.settings);
    if (intake.sessionKey) this.sessionKey = intake.sessionKey;
    this.pendingGateway = intake.pending;
    if (intake.rewrittenAddress !== null) window.history.replaceState(window.history.state, '', intake.rewrittenAddress);
  }

  private applyThemeFromSettings(): void {
    this.theme.apply(this.settings.theme, this.settings.themeMode);
    applyBorderRadius(document.documentElement, this.settings.borderRadius);
  }
}

if (!customElements.get('brimvale-app')) customElements.define('brimvale-app', BrimvaleApp);
