// A modal confirmation: title, subtitle, the thing to confirm, a warning,
// and confirm / cancel buttons. Focus goes to it when it opens (its cancel
// button) and stays inside it, and Escape declines it wherever the focus is;
// with two open, the newest answers first.
import { html, type TemplateResult } from 'lit';
import { focusTrap } from './focus-trap';

export interface ConfirmationContent {
  id: string;
  title: string;
  subtitle?: string;
  body: TemplateResult | string;
  warning?: string;
  confirmLabel: string;
  cancelLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
  /** Takes the focus after the confirmed action took away the control that opened the confirmation. */
  fallbackFocus?: () => HTMLElement | null | undefined;
}

export function renderConfirmation(content: ConfirmationContent) {
  const titleId = `${content.id}-title`;
  return html`
    <div class="modal-backdrop">
      <div class="modal ${content.id}" role="dialog" aria-modal="true" aria-labelledby=${titleId} ${focusTrap({ initialFocus: '[data-action="cancel"]', onEscape: content.onCancel, fallbackFocus: content.fallbackFocus })}>
        <h2 class="modal__title" id=${titleId}>${content.title}</h2>
        ${content.subtitle ? html`<p class="modal__subtitle">${content.subtitle}</p>` : null}
        <div class="modal__body">${content.body}</div>
        ${content.warning ? html`<p class="callout callout--warn">${content.warning}</p>` : null}
        <div class="modal__actions">
          <button type="button" class="btn btn--primary" data-action="confirm" @click=${content.onConfirm}>${content.confirmLabel}</button>
          <button type="button" class="btn" data-action="cancel" @click=${content.onCancel}>${content.cancelLabel}</button>
        </div>
      </div>
    </div>
  `;
}
