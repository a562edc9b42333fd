// Keeps the keyboard inside a modal: put `focusTrap(options)` on the dialog
// element. While it is on screen, Tab and Shift+Tab cycle through its
// controls, focus that lands behind it is brought back (a press beside it
// leaves the focus where it is), and Escape (when the dialog takes it)
// answers; with several open, the newest holds the keyboard. When it leaves,
// the focus goes back to where it was when it opened, or, when that is gone,
// to the dialog's fallback.
import { nothing } from 'lit';
import { AsyncDirective, directive, PartType, type ElementPart, type PartInfo } from 'lit/async-directive.js';

export interface FocusTrapOptions {
  /** Takes the focus when the dialog opens: a selector inside it; absent, the dialog itself. */
  initialFocus?: string;
  /** Called on Escape, wherever the focus is in the page; absent, Escape does nothing. */
  onEscape?: () => void;
  /** Takes the focus when the dialog leaves and the control that had it before is gone (what the dialog confirmed took it away). */
  fallbackFocus?: () => HTMLElement | null | undefined;
}

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';

/** The dialog's controls that Tab reaches, in document order. */
export function tabbableWithin(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) =>
    element.tabIndex >= 0
    && !(element as HTMLButtonElement).disabled
    && !element.closest('[inert]')
    && element.getClientRects().length > 0);
}

// The traps on screen, oldest first.
const stack: FocusTrap[] = [];

class FocusTrap extends AsyncDirective {
  private dialog: HTMLElement | null = null;
  private options: FocusTrapOptions = {};
  private returnTo: Element | null = null;

  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.ELEMENT) throw new Error('focusTrap belongs on the dialog element');
  }

  render(_options?: FocusTrapOptions) {
    return nothing;
  }

  override update(part: ElementPart, [options]: [FocusTrapOptions?]) {
    this.options = options ?? {};
    if (this.dialog === null) {
      this.dialog = part.element as HTMLElement;
      if (!this.dialog.hasAttribute('tabindex')) this.dialog.tabIndex = -1;
      this.open();
    } else {
      queueMicrotask(() => this.regainLostFocus());
    }
    return nothing;
  }

  private open(): void {
    // Still where it was: the dialog enters the document after this render.
    this.returnTo = document.activeElement;
    if (!stack.includes(this)) stack.push(this);
    document.addEventListener('keydown', this.onKey);
    document.addEventListener('focusin', this.onFocusIn, true);
    document.addEventListener('mousedown', this.onPointerOutside, true);
    const dialog = this.dialog;
    queueMicrotask(() => {
      if (dialog?.isConnected && !dialog.contains(document.activeElement)) this.focusInitial();
    });
  }

  holdsKeyboard(): boolean {
    return this.dialog?.isConnected ?? false;
  }

  private isTop(): boolean {
    return stack.at(-1) === this;
  }

  // A render that disabled or removed the focused control (an answered
  // approval's button while the next one shows) drops the focus on the page's
  // body, from where keys reach nothing; the dialog takes it back.
  private regainLostFocus(): void {
    const dialog = this.dialog;
    if (!dialog?.isConnected || !this.isTop()) return;
    const active = document.activeElement;
    if (active === null || active === document.body) this.focusInitial();
  }

  private focusInitial(): void {
    const dialog = this.dialog;
    if (!dialog) return;
    const wanted = this.options.initialFocus ? dialog.querySelector<HTMLElement>(this.options.initialFocus) : null;
    (wanted ?? dialog).focus();
  }

  private readonly onKey = (event: KeyboardEvent) => {
    const dialog = this.dialog;
    if (!dialog || !this.isTop() || event.defaultPrevented) return;
    if (event.key === 'Escape') {
      if (!this.options.onEscape) return;
      event.preventDefault();
      this.options.onEscape();
      return;
    }
    if (event.key !== 'Tab') return;
    const tabbable = tabbableWithin(dialog);
    if (tabbable.length === 0) {
      event.preventDefault();
      dialog.focus();
      return;
    }
    const first = tabbable[0];
    const last = tabbable[tabbable.length - 1];
    const active = document.activeElement;
    const inside = active instanceof Node && dialog.contains(active) && active !== dialog;
    if (!inside || (event.shiftKey ? active === first : active === last)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
  };

  // Focus that reaches the page behind (a click, a script) comes back.
  private readonly onFocusIn = (event: FocusEvent) => {
    const dialog = this.dialog;
    if (!dialog?.isConnected || !this.isTop()) return;
    const target = event.target;
    if (target instanceof Node && dialog.contains(target)) return;
    // Another trap's dialog opening above this one takes the focus by right.
    if (target instanceof Node && stack.some((trap) => trap !== this && trap.dialog?.contains(target))) return;
    this.focusInitial();
  };

  // A press on the backdrop would leave the focus nowhere (the page's body),
  // from where Tab reaches the page behind; the press itself still counts.
  private readonly onPointerOutside = (event: MouseEvent) => {
    const dialog = this.dialog;
    if (!dialog?.isConnected || !this.isTop()) return;
    if (event.target instanceof Node && dialog.contains(event.target)) return;
    event.preventDefault();
  };

  protected override disconnected(): void {
    const index = stack.indexOf(this);
    if (index >= 0) stack.splice(index, 1);
    document.removeEventListener('keydown', this.onKey);
    document.removeEventListener('focusin', this.onFocusIn, true);
    document.removeEventListener('mousedown', this.onPointerOutside, true);
    const returnTo = this.returnTo;
    this.returnTo = null;
    const active = document.activeElement;
    const focusWasHere = active === null || active === document.body || (this.dialog?.contains(active) ?? false);
    if (!focusWasHere) return;
    if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
    else this.options.fallbackFocus?.()?.focus();
  }

  protected override reconnected(): void {
    this.open();
  }
}

/** Whether a modal holds the keyboard now. */
export function modalHoldsKeyboard(): boolean {
  return stack.some((trap) => trap.holdsKeyboard());
}

/** The directive on a modal's dialog element (see the file's head). */
export const focusTrap = directive(FocusTrap);
