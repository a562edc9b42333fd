// The toolbar's status: a dot and a label that follow the controller's
// session and status between the tab's own renders.
import { LitElement, html, nothing } from 'lit';
import { t } from '../../i18n/i18n';
import { I18nController } from '../../i18n/i18n-controller';
import type { TerminalController, TerminalStatus } from './terminal-controller';

const DOT_MODIFIER: Record<TerminalStatus, string> = {
  idle: '',
  connected: 'terminal-status__dot--ok',
  exited: 'terminal-status__dot--exited',
  error: 'terminal-status__dot--error',
};

/** The dot's classes and the label's text for a status and the session id held. */
export function statusLook(status: TerminalStatus, sessionId: string | null): { dotClass: string; label: string } {
  switch (status) {
    case 'connected':
      return { dotClass: DOT_MODIFIER.connected, label: sessionId ?? '已连接' };
    case 'exited':
      return { dotClass: DOT_MODIFIER.exited, label: '已退出' };
    case 'error':
      return { dotClass: DOT_MODIFIER.error, label: '错误' };
    case 'idle':
      return { dotClass: sessionId ? DOT_MODIFIER.connected : '', label: sessionId ?? '终端' };
  }
}

export class TerminalStatusElement extends LitElement {
  private source: TerminalController | null = null;
  private unsubscribe: (() => void) | null = null;

  constructor() {
    super();
    new I18nController(this);
  }

  get controller(): TerminalController | null {
    return this.source;
  }

  set controller(controller: TerminalController | null) {
    this.source = controller;
    if (this.isConnected) this.follow();
    this.requestUpdate();
  }

  protected override createRenderRoot(): HTMLElement {
    return this;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.follow();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private follow(): void {
    this.unsubscribe?.();
    this.unsubscribe = this.source?.subscribe(() => this.requestUpdate()) ?? null;
  }

  protected override render() {
    const look = statusLook(this.controller?.status ?? 'idle', this.controller?.sessionId ?? null);
    const notice = this.controller?.notice;
    return html`
      <span id="terminal-status-dot" class="terminal-status__dot ${look.dotClass}"></span>
      <span id="terminal-status-text" class="terminal-status__text">${look.label}</span>
      ${notice ? html`<span class="terminal-status__notice" role="status">${t(notice)}</span>` : nothing}
    `;
  }
}

if (!customElements.get('brimvale-terminal-status')) customElements.define('brimvale-terminal-status', TerminalStatusElement);
