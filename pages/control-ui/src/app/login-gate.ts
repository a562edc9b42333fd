// The log-in gate: the one card the page shows until the gateway's hello.
// Gateway URL, token and a password that lives only in memory; Enter in a
// secret field or the button connects. Below: the last error and how to
// connect, with commands to copy. The overview's hints for pairing, refused
// credentials and a plain-HTTP page stand here: while a connect is refused
// the gate is all the page shows.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';
import { interpolate } from '../i18n/translate';
import { hintText, type OverviewHint } from '../views/overview/overview-summary';

export const DASHBOARD_DOCS_URL = 'https://docs.brimvale.ai/web/dashboard';
const COPYABLE_COMMANDS = ['brimvale gateway run', 'brimvale dashboard'] as const;

/** The gate's texts that read the same in every language. */
export const LOGIN_GATE_TEXTS = {
  title: 'Brimvale',
  gatewayUrlPlaceholder: 'ws://127.0.0.1:28789',
  /** "{optional}" is the locale's word for it. */
  tokenPlaceholder: 'BRIMVALE_GATEWAY_TOKEN ({optional})',
  showToken: 'Show token',
  hideToken: 'Hide token',
  showPassword: 'Show password',
  hidePassword: 'Hide password',
  help: 'How to connect',
  commands: COPYABLE_COMMANDS,
} as const;

export interface LoginGateState {
  basePath: string;
  gatewayUrl: string;
  token: string;
  password: string;
  tokenVisible: boolean;
  passwordVisible: boolean;
  lastError: string | null;
  /** The hints for the last connection error and for the page's context. */
  hints: readonly OverviewHint[];
}

export interface LoginGateActions {
  onGatewayUrlChange(value: string): void;
  onTokenChange(value: string): void;
  onPasswordChange(value: string): void;
  onToggleToken(): void;
  onTogglePassword(): void;
  onConnect(): void;
}

/** Copies a command to the clipboard; a refusal is ignored. */
export function copyCommand(command: string, clipboard: Pick<Clipboard, 'writeText'> | undefined = globalThis.navigator?.clipboard): void {
  clipboard?.writeText(command).catch(() => {});
}

const connectOnEnter = (onConnect: () => void) => (event: KeyboardEvent) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    onConnect();
  }
};

const copyOnKey = (command: string) => (event: KeyboardEvent) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    copyCommand(command);
  }
};

function renderCopyable(command: string) {
  return html`<code class="login-gate__command mono" role="button" tabindex="0" title=${t('common.copy')}
    @click=${() => copyCommand(command)} @keydown=${copyOnKey(command)}>${command}</code>`;
}

function renderSecretField(options: {
  name: string;
  label: string;
  value: string;
  placeholder: string;
  visible: boolean;
  showTitle: string;
  hideTitle: string;
  onInput: (value: string) => void;
  onToggle: () => void;
  onConnect: () => void;
}) {
  const title = options.visible ? options.hideTitle : options.showTitle;
  return html`
    <label class="field">
      <span class="field__label">${options.label}</span>
      <span class="field__secret">
        <input name=${options.name} type=${options.visible ? 'text' : 'password'} autocomplete="off" .value=${options.value}
          placeholder=${options.placeholder} @input=${(event: Event) => options.onInput((event.target as HTMLInputElement).value)}
          @keydown=${connectOnEnter(options.onConnect)} />
        <button type="button" class="field__eye" data-action="toggle-${options.name}" title=${title} aria-label=${title}
          @click=${options.onToggle}>${options.visible ? '🙈' : '👁'}</button>
      </span>
    </label>`;
}

export function renderLoginGate(state: LoginGateState, actions: LoginGateActions) {
  return html`
    <main class="login-gate">
      <div class="login-gate__card">
        <header class="login-gate__brand">
          <img class="login-gate__logo" src="${state.basePath}/favicon.svg" alt="" width="48" height="48" />
          <h1 class="login-gate__title">${LOGIN_GATE_TEXTS.title}</h1>
          <p class="login-gate__subtitle">${t('login.subtitle')}</p>
        </header>
        <label class="field">
          <span class="field__label">${t('overview.access.wsUrl')}</span>
          <input name="gatewayUrl" type="text" autocomplete="off" .value=${state.gatewayUrl} placeholder=${LOGIN_GATE_TEXTS.gatewayUrlPlaceholder}
            @input=${(event: Event) => actions.onGatewayUrlChange((event.target as HTMLInputElement).value)} />
        </label>
        ${renderSecretField({
          name: 'token', label: t('overview.access.token'), value: state.token,
          placeholder: interpolate(LOGIN_GATE_TEXTS.tokenPlaceholder, { optional: t('login.passwordPlaceholder') }), visible: state.tokenVisible,
          showTitle: LOGIN_GATE_TEXTS.showToken, hideTitle: LOGIN_GATE_TEXTS.hideToken,
          onInput: actions.onTokenChange, onToggle: actions.onToggleToken, onConnect: actions.onConnect,
        })}
        ${renderSecretField({
          name: 'password', label: t('overview.access.password'), value: state.password, placeholder: '', visible: state.passwordVisible,
          showTitle: LOGIN_GATE_TEXTS.showPassword, hideTitle: LOGIN_GATE_TEXTS.hidePassword,
          onInput: actions.onPasswordChange, onToggle: actions.onTogglePassword, onConnect: actions.onConnect,
        })}
        <button type="button" class="btn btn--primary login-gate__connect" data-action="connect" @click=${actions.onConnect}>${t('common.connect')}</button>
        ${state.lastError ? html`<div class="callout callout--danger login-gate__error" role="alert">${state.lastError}</div>` : nothing}
        ${state.hints.map((hint) => html`<div class="callout callout--warn login-gate__hint" data-hint=${hint}>${hintText(hint)}</div>`)}
        <section class="login-gate__help">
          <h2>${LOGIN_GATE_TEXTS.help}</h2>
          <ol>
            <li>${t('login.help.startGateway')} ${renderCopyable(COPYABLE_COMMANDS[0])}</li>
            <li>${t('login.help.openDashboard')} ${renderCopyable(COPYABLE_COMMANDS[1])}</li>
            <li>${t('login.help.enterAccess')}</li>
          </ol>
          <a href=${DASHBOARD_DOCS_URL} target="_blank" rel="noreferrer">${t('login.help.docs')}</a>
        </section>
      </div>
    </main>`;
}
