// A modal confirmation: title, subtitle, the thing to confirm, a warning,
// and confirm / cancel buttons. Focus goes to it when it opens (its cancel
// button), and Escape declines it wherever the focus is; with two open, the
// newest answers first.
import { html, nothing, type TemplateResult } from 'lit';
import { AsyncDirective, directive, PartType, type ElementPart, type PartInfo } from 'lit/async-directive.js';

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
}

// The confirmations on screen, oldest first.
const open: ConfirmationKeys[] = [];

class ConfirmationKeys extends AsyncDirective {
  private element: HTMLElement | null = null;
  private onCancel: () => void = () => {};

  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.ELEMENT) throw new Error('confirmationKeys belongs on the dialog element');
  }

  render(_onCancel: () => void) {
    return nothing;
  }

  override update(part: ElementPart, [onCancel]: [() => void]) {
    this.onCancel = onCancel;
    if (this.element === null) {
      this.element = part.element as HTMLElement;
      this.listen();
      const dialog = this.element;
      // The dialog is in the document once this render is done.
      queueMicrotask(() => {
        if (dialog.isConnected && !dialog.contains(document.activeElement)) dialog.querySelector<HTMLElement>('[data-action="cancel"]')?.focus();
      });
    }
    return nothing;
  }

  private readonly onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented || open.at(-1) !== this) return;
    event.preventDefault();
    this.onCancel();
  };

  private listen(): void {
    if (!open.includes(this)) open.push(this);
    document.addEventListener('keydown', this.onKey);
  }

  protected override disconnected(): void {
    open.splice(open.indexOf(this), 1);
    document.removeEventListener('keydown', this.onKey);
  }

  protected override reconnected(): void {
    this.listen();
  }
}

const confirmationKeys = directive(ConfirmationKeys);

export function renderConfirmation(content: ConfirmationContent) {
  const titleId = `${content.id}-title`;
  return html`
    <div class="modal-backdrop">
      <div class="modal ${content.id}" role="dialog" aria-modal="true" aria-labelledby=${titleId} ${confirmationKeys(content.onCancel)}>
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
