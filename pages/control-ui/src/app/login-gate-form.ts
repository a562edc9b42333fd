// The log-in gate's form as the user fills it in: the gateway URL and token
// as typed (each keystroke is stored in the settings too, so a reload before
// Connect keeps it), the password in memory only, whether each secret is
// shown, and Connect. The gate itself is drawn by renderLoginGate.
import type { ReactiveControllerHost } from 'lit';
import type { UiSettings } from '../settings/ui-settings';
import type { OverviewHint } from '../views/overview/overview-summary';
import { renderLoginGate, type LoginGateActions } from './login-gate';

/** What the form reads from and writes to the application. */
export interface LoginGateFormHost extends ReactiveControllerHost {
  readonly basePath: string;
  readonly settings: UiSettings;
  password: string;
  readonly gateway: { readonly lastError: string | null };
  readonly controllers: { readonly overview: { hints(): readonly OverviewHint[] } };
  applySettings(next: UiSettings): void;
  confirmConnect(gatewayUrl: string, connect: () => void): void;
  connect(): void;
}

export class LoginGateForm {
  private tokenVisible = false;
  private passwordVisible = false;
  // The URL and token as typed, shown as they are while the settings keep
  // their stored form.
  private draft: { gatewayUrl: string; token: string } | null = null;

  constructor(private readonly host: LoginGateFormHost) {}

  render() {
    const { host } = this;
    return renderLoginGate(
      {
        basePath: host.basePath,
        gatewayUrl: this.draft?.gatewayUrl ?? host.settings.gatewayUrl,
        token: this.draft?.token ?? host.settings.token,
        password: host.password,
        tokenVisible: this.tokenVisible,
        passwordVisible: this.passwordVisible,
        lastError: host.gateway.lastError,
        hints: host.controllers.overview.hints(),
      },
      this.actions,
    );
  }

  private storeDraft(draft: { gatewayUrl: string; token: string }): void {
    this.draft = draft;
    // Stored at every keystroke (the token in session storage only).
    this.host.applySettings({ ...this.host.settings, ...draft });
    this.host.requestUpdate();
  }

  private readonly actions: LoginGateActions = {
    onGatewayUrlChange: (gatewayUrl) => this.storeDraft({ gatewayUrl, token: this.draft?.token ?? this.host.settings.token }),
    onTokenChange: (token) => this.storeDraft({ gatewayUrl: this.draft?.gatewayUrl ?? this.host.settings.gatewayUrl, token }),
    onPasswordChange: (password) => {
      this.host.password = password;
    },
    onToggleToken: () => {
      this.tokenVisible = !this.tokenVisible;
      this.host.requestUpdate();
    },
    onTogglePassword: () => {
      this.passwordVisible = !this.passwordVisible;
      this.host.requestUpdate();
    },
    onConnect: () => this.host.confirmConnect(this.host.settings.gatewayUrl, () => {
      this.draft = null;
      this.host.requestUpdate();
      this.host.connect();
    }),
  };
}
