import { LitElement, html, type PropertyValues } from 'lit';
import { state } from 'lit/decorators.js';
import { isDesktopShell } from '../desktop/bridge';
import { DEFAULT_ASSISTANT_IDENTITY, fetchAssistantIdentity, type AssistantIdentity } from './assistant-identity';
import { resolveBasePath } from './base-path';
import { renderApprovalOverlay } from './approval-overlay';
import { CommandPalette } from './command-palette';
import { GatewayBoundViews, unsavedTabs } from './gateway-bound-views';
import { sessionUnsavedEditsGuard } from './unsaved-edits';
import { GatewayController, type GatewayAccess, type GatewayControllerHost } from './gateway-controller';
import { LazyChunks } from './lazy-chunks';
import { LayoutFollower } from './layout-follower';
import { isFocusMode, renderLayout, type LayoutActions } from './layout';
import { renderConnectQuestion, renderDroppedDraftsNotice } from './dropped-drafts-notice';
import { LoginGateForm } from './login-gate-form';
import { tabFromNavigateMessage } from './navigate-message';
import { DEFAULT_TAB, addressForTab, onboardingFromAddress, sessionFromAddress, tabFromPath } from './routes';
import { renderChatControls, renderTabContent, type TabContentContext } from './tab-content';
import { TabPolls } from './tab-polls';
import { refreshTab } from './tab-refresh';
import { VIEW_CHUNKS } from './view-chunks';
import { createViewControllers, type ViewAppHost, type ViewConnectionState } from './view-controllers';
import { createViewHooks } from './view-hooks';
import { configGet, type ApprovalDecision } from '../gateway/methods';
import type { GatewayRequester } from '../gateway/client';
import type { GatewayHello } from '../gateway/messages';
import { mainSessionKeyOf, type SessionKeys } from '../gateway/session-defaults';
import { randomUuid } from '../gateway/uuid';
import { i18n } from '../i18n/i18n';
import { I18nController } from '../i18n/i18n-controller';
import { snapshotModels } from '../panels/ai';
import { QUERY_TOKEN_WARNING, acceptPendingGateway, addressTokenGateway, takeAddressIntake, type PendingGateway } from '../settings/address-intake';
import { renderGatewayUrlConfirmation } from '../settings/gateway-url-confirmation';
import { browserSettingsScope, loadSettings, saveSettings, type SettingsScope } from '../settings/settings-store';
import { SPLIT_RATIO_MAX, SPLIT_RATIO_MIN, type BorderRadius, type UiSettings } from '../settings/ui-settings';
import { applyBorderRadius } from '../theme/roundness';
import { ThemeController } from '../theme/theme-controller';
import type { ThemeFamily, ThemeMode } from '../theme/theme-names';
import type { ThemeSwitchContext } from '../theme/theme-transition';

// The application element. It renders into its own light DOM so that the
// one global stylesheet reaches every view.
export class BrimvaleApp extends LitElement implements GatewayControllerHost, ViewAppHost {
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
  @state() tab = DEFAULT_TAB;
  /** Onboarding (the address asked for it): focus mode on the chat, no agent events. */
  readonly onboarding: boolean;
  /** The log-in gate's password lives in memory only. */
  @state() password = '';
  @state() assistant: AssistantIdentity = DEFAULT_ASSISTANT_IDENTITY;
  @state() navDrawerOpen = false;
  /** Every gateway view's state and loads, kept for the life of the page. */
  readonly controllers = createViewControllers(this);
  /** The shell's loads and the connection's hooks, each reaching its view's controller. */
  readonly viewHooks = createViewHooks(this.controllers, this);
  readonly gateway = new GatewayController(this);
  /** The views' drafts and revealed secrets belong to the gateway of the last hello. */
  readonly gatewayBound = new GatewayBoundViews(this);
  /** Asks before the page goes while a view holds unsaved edits; names them when the page went without asking. */
  readonly unsavedEdits = sessionUnsavedEditsGuard(() => unsavedTabs(this.controllers));
  /** The views whose unsaved edits the last page of this tab lost, until the user dismisses the notice. */
  @state() lostOnReload = this.unsavedEdits.takeLost();
  // The AI model tab's properties (src/panels/ai): the hosted key as typed,
  // the models of the last configuration snapshot, the key's visibility, the
  // model category shown, a key save under way.
  @state() darazorApiKey = '';
  @state() darazorSelectedModel = '';
  @state() currentPrimaryModel = '';
  @state() darazorShowApiKey = false;
  @state() darazorActiveCategory = 'all';
  @state() darazorSaving = false;

  private readonly settingsScope: SettingsScope;
  private readonly theme = new ThemeController();
  private readonly polls = new TabPolls(this.viewHooks);
  private readonly chunks = new LazyChunks(VIEW_CHUNKS, () => this.requestUpdate());
  private readonly palette = new CommandPalette(this, this.controllers.chat);
  private readonly tabContext: TabContentContext = { controllers: this.controllers, app: this, darazor: this };
  private readonly loginGate = new LoginGateForm(this);

  constructor() {
    super();
    new I18nController(this);
    new LayoutFollower(this);
    this.basePath = resolveBasePath();
    this.settingsScope = browserSettingsScope(this.basePath);
    this.settings = loadSettings(this.settingsScope);
    this.sessionKey = this.settings.sessionKey;
    this.applySessionKey = this.settings.lastActiveSessionKey;
    this.onboarding = onboardingFromAddress(window.location.href);
    this.startLocale();
  }

  private assistantRequests = 0;
  private configRequests = 0;

  protected override createRenderRoot(): HTMLElement {
    return this;
  }

  // Attaching, in this order: the address intake, the assistant identity
  // (not awaited), the tab from the path with the address replaced in place,
  // the theme, the listeners, the connection, the polls.
  override connectedCallback(): void {
    super.connectedCallback();
    this.resumeUpdates?.();
    this.resumeUpdates = null;
    this.takeAddressIntake();
    void this.loadAssistantIdentity();
    this.switchTab(tabFromPath(window.location.pathname, this.basePath) ?? DEFAULT_TAB);
    this.writeAddress('replace');
    this.applyThemeFromSettings();
    window.addEventListener('popstate', this.onPopState);
    window.addEventListener('message', this.onWindowMessage);
    this.unsavedEdits.start();
    this.connect();
    this.polls.startNodes();
  }

  // A detached app renders nothing: what arrives after it was removed (a
  // chunk, the answer of a load its client's stop failed) waits until it is
  // attached again, and never touches a document it has left.
  private resumeUpdates: (() => void) | null = null;

  protected override scheduleUpdate(): void | Promise<unknown> {
    if (this.isConnected) return super.scheduleUpdate();
    return new Promise<void>((resume) => {
      this.resumeUpdates = resume;
    }).then(() => super.scheduleUpdate());
  }

  // The gateway client stops with its controller (hostDisconnected).
  protected override willUpdate(changed: PropertyValues): void {
    super.willUpdate(changed);
    // The app re-renders on every switch of language. The document declares
    // it: the browser picks Han glyph forms and a screen reader its voice by it.
    document.documentElement.lang = i18n.getLocale();
  }

  // Every edit of a view asks for an update: the guard follows it here.
  protected override updated(changed: PropertyValues): void {
    super.updated(changed);
    this.unsavedEdits.follow();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    window.removeEventListener('popstate', this.onPopState);
    window.removeEventListener('message', this.onWindowMessage);
    this.unsavedEdits.stop();
    this.polls.stopAll();
    this.theme.dispose();
  }

  // ---- tabs and the address

  /** Switches to `tab`, refreshes its data, writes a new history entry and closes the drawer. */
  setTab(tab: string): void {
    this.switchTab(tab);
    this.refreshActiveTab();
    this.writeAddress('push');
    this.navDrawerOpen = false;
  }

  refreshActiveTab(): void {
    try {
      refreshTab(this.tab, this.viewHooks, { desktop: isDesktopShell() });
    } catch (error) {
      // One view's failing load leaves the page and the other views working.
      console.error('[app] refreshing the tab failed:', this.tab, error);
    }
  }

  private switchTab(tab: string): void {
    const previous = this.tab;
    if (previous === 'chat' && tab !== 'chat') this.controllers.chat.resetComposer();
    // A question asked on a tab ends with it.
    if (previous === 'sessions' && tab !== 'sessions') this.controllers.sessions.cancelConfirmation();
    if (previous === 'nodes' && tab !== 'nodes') this.controllers.nodes.cancelPending();
    if (tab === 'chat' && previous !== 'chat') this.controllers.chat.armAutoScroll();
    if (tab === 'debug' || tab === 'overview') this.gateway.eventLog = this.gateway.eventLogBuffer;
    this.tab = tab;
    this.polls.followTab(tab);
    // The content area is one element for every tab: without this a tab
    // would open where the previous one was scrolled to. The chat keeps its
    // position in its own thread, not here.
    if (tab !== previous) void this.updateComplete.then(() => this.querySelector('main.content')?.scrollTo({ top: 0, left: 0 }));
  }

  private writeAddress(how: 'push' | 'replace'): void {
    const address = addressForTab(window.location.href, this.tab, this.basePath, this.sessionKey);
    if (how === 'push') window.history.pushState({}, '', address);
    else window.history.replaceState(window.history.state, '', address);
  }

  private readonly onPopState = () => {
    const tab = tabFromPath(window.location.pathname, this.basePath);
    if (tab === null) return;
    // Another session from the address is switched to as the session picker
    // does, so nothing of the left session's run or queue stays behind; after
    // the tab, so that leaving the chat does not clear what its queue gave
    // back to the composer.
    this.switchTab(tab);
    const session = sessionFromAddress(window.location.href);
    if (session) this.switchSession(session);
    if (this.gateway.connected) this.refreshActiveTab();
  };

  private readonly onWindowMessage = (event: MessageEvent) => {
    const tab = tabFromNavigateMessage(event, window.location.origin);
    if (tab) this.setTab(tab);
  };

  // A sidebar click on the chat returns to the gateway's main session first.
  private navigateFromSidebar(tab: string): void {
    if (tab === 'chat') this.returnToMainSession();
    this.setTab(tab);
  }

  // The sidebar's switch writes the address itself.
  private returnToMainSession(): void {
    this.switchSession(mainSessionKeyOf(this.gateway.hello?.snapshot?.sessionDefaults));
  }

  /** Shows another chat session, with a history entry of its own. */
  setSessionKey(key: string): void {
    if (this.switchSession(key)) this.writeAddress('push');
  }

  private switchSession(key: string): boolean {
    if (this.sessionKey === key) return false;
    this.sessionKey = key;
    this.controllers.chat.resetState();
    this.applySettings({ ...this.settings, sessionKey: key, lastActiveSessionKey: key });
    void this.loadAssistantIdentity();
    return true;
  }

  // ---- the assistant, the split ratio

  /** The assistant's name, avatar and agent from the serving gateway; defaults on any failure. */
  async loadAssistantIdentity(): Promise<void> {
    const request = ++this.assistantRequests;
    const assistant = await fetchAssistantIdentity(this.basePath);
    // A later request (another session) answers for the page.
    if (request === this.assistantRequests) this.assistant = assistant;
  }

  handleSplitRatioChange(ratio: number): void {
    const splitRatio = Math.min(SPLIT_RATIO_MAX, Math.max(SPLIT_RATIO_MIN, ratio));
    if (Number.isFinite(splitRatio)) this.applySettings({ ...this.settings, splitRatio });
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
    const pending = this.pendingGateway;
    if (!pending) return;
    this.pendingGateway = null;
    this.confirmConnect(pending.gatewayUrl, () => {
      this.applySettings(acceptPendingGateway(this.settings, pending));
      this.connect();
    });
  }

  /** Runs `connect` once nothing unsaved would be lost by connecting to `gatewayUrl`, or once the user confirms the loss. */
  confirmConnect(gatewayUrl: string, connect: () => void): void {
    void this.gatewayBound.askBeforeConnect(gatewayUrl, window.location.href, this.controllers, connect);
    this.requestUpdate();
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

  // ---- the views' page

  enterGateway(gatewayUrl: string): void {
    this.gatewayBound.enter(gatewayUrl, window.location.href, this.controllers);
    this.requestUpdate();
  }

  gatewayClient(): GatewayRequester | null {
    return this.gateway.connected ? this.gateway.client : null;
  }

  get hello(): GatewayHello | null {
    return this.gateway.hello;
  }

  get helloAtMs(): number | null {
    return this.gateway.hello ? this.gateway.helloAtMs : null;
  }

  get connection(): ViewConnectionState {
    return this.gateway;
  }

  /** Takes a configuration snapshot from the gateway; the AI model tab follows its primary model. */
  loadConfig(): void {
    const client = this.gateway.client;
    if (!client) return;
    const request = ++this.configRequests;
    configGet(client).then(
      // A snapshot taken or asked for later is the newer one.
      (snapshot) => request === this.configRequests && this.applyConfigSnapshot(snapshot),
      // The configuration views show a failed load; the AI model tab keeps its models.
      () => {},
    );
  }

  takeConfigSnapshot(snapshot: unknown): void {
    this.configRequests += 1;
    this.applyConfigSnapshot(snapshot);
  }

  private applyConfigSnapshot(snapshot: unknown): void {
    const { currentPrimaryModel, darazorSelectedModel } = snapshotModels(snapshot);
    this.currentPrimaryModel = currentPrimaryModel;
    this.darazorSelectedModel = darazorSelectedModel;
  }

  // ---- rendering

  protected override render() {
    const confirmation = renderGatewayUrlConfirmation(this.pendingGateway?.gatewayUrl ?? null, {
      onConfirm: () => this.handleGatewayUrlConfirm(),
      onCancel: () => this.handleGatewayUrlCancel(),
    });
    const connectQuestion = renderConnectQuestion(this.gatewayBound);
    if (!this.gateway.connected) return html`${this.loginGate.render()}${confirmation}${connectQuestion}`;
    const { approvals, approvalBusy, approvalError } = this.gateway;
    const focusMode = isFocusMode(this.tab, this.settings.chatFocusMode, this.onboarding);
    return renderLayout(
      {
        tab: this.tab,
        navCollapsed: this.settings.navCollapsed,
        navGroupsCollapsed: this.settings.navGroupsCollapsed,
        themeMode: this.settings.themeMode,
        serverVersion: this.gateway.hello?.server?.version ?? null,
        connected: this.gateway.connected,
        hrefOf: (tab) => addressForTab(window.location.href, tab, this.basePath, this.sessionKey),
        focusMode,
        onboarding: this.onboarding,
        navDrawerOpen: this.navDrawerOpen && !focusMode,
        lastError: this.gateway.lastError,
      },
      this.layoutActions,
      {
        content: renderTabContent(this.tab, this.chunks, this.tabContext),
        chatControls: renderChatControls(this.tabContext),
        overlays: [
          this.palette.render(),
          renderApprovalOverlay(
            { approvals, busy: approvalBusy, error: approvalError, nowMs: Date.now() },
            (decision) => void this.handleExecApprovalDecision(decision),
          ),
          renderDroppedDraftsNotice(this.gatewayBound.dropped, () => {
            this.gatewayBound.dismiss();
            this.requestUpdate();
          }),
          renderDroppedDraftsNotice(this.lostOnReload, () => {
            this.lostOnReload = [];
          }, 'common.draftsLostOnReload'),
          confirmation,
          connectQuestion,
        ],
      },
    );
  }

  private readonly layoutActions: LayoutActions = {
    onNavigate: (tab) => this.navigateFromSidebar(tab),
    onToggleNavCollapsed: () => this.applySettings({ ...this.settings, navCollapsed: !this.settings.navCollapsed }),
    onToggleGroup: (label) => {
      const groups = this.settings.navGroupsCollapsed;
      this.applySettings({ ...this.settings, navGroupsCollapsed: { ...groups, [label]: !groups[label] } });
    },
    onThemeMode: (mode, event) => this.setThemeMode(mode, { element: event.currentTarget as Element | null }),
    onToggleDrawer: () => {
      this.navDrawerOpen = !this.navDrawerOpen;
    },
    onOpenPalette: () => this.palette.open(),
  };

  // The start-up language: the stored or browser choice, then the settings' own.
  private startLocale(): void {
    void i18n.loadLocale();
    if (this.settings.locale) void i18n.setLocale(this.settings.locale);
  }

  // Token, gateway URL and session from the page address, which is then
  // rewritten in place without them.
  private takeAddressIntake(): void {
    const intake = takeAddressIntake(window.location.href, this.settings, addressTokenGateway(window.location.href, this.basePath));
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
