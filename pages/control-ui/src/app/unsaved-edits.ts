// Unsaved edits across a reload or close of the page. While any view holds
// some, the browser asks before the page goes (a beforeunload listener,
// registered only then), and the tab's session storage names those views.
// A page that starts and finds names there was left without asking (the
// client's window reloads itself after its web process ended): it says
// which views lost their edits. The drafts themselves are not stored: they
// may hold secrets.
import { readItem, removeItem, usableStorage, writeItem } from '../settings/browser-storage';
import { panelListeners, unsavedPanels } from '../ui/panel-unsaved';

export const UNSAVED_VIEWS_KEY = 'brimvale.control.unsavedViews';

type ListenerTarget = Pick<Window, 'addEventListener' | 'removeEventListener'>;

export class UnsavedEditsGuard {
  private listening = false;
  private stored = '';
  private views: readonly string[] = [];

  constructor(
    private readonly storage: Storage | null,
    private readonly target: ListenerTarget,
    private readonly gatewayViews: () => readonly string[],
  ) {}

  private readonly onBeforeUnload = (event: BeforeUnloadEvent) => {
    event.preventDefault();
    // Older engines ask only when a return value is set.
    event.returnValue = '';
  };

  private readonly onPanelReport = () => this.follow();

  /** The views whose unsaved edits a page of this tab left without asking; read once, before the first `follow`. */
  takeLost(): string[] {
    const text = readItem(this.storage, UNSAVED_VIEWS_KEY);
    removeItem(this.storage, UNSAVED_VIEWS_KEY);
    try {
      const views: unknown = JSON.parse(text ?? '[]');
      return Array.isArray(views) ? views.filter((view): view is string => typeof view === 'string') : [];
    } catch {
      return [];
    }
  }

  /** Follows the views' unsaved edits as they are now; call after every change of a view. */
  follow(): void {
    const panels = unsavedPanels();
    this.views = [...new Set([...this.gatewayViews(), ...panels])];
    const dirty = this.views.length > 0;
    if (dirty !== this.listening) {
      if (dirty) this.target.addEventListener('beforeunload', this.onBeforeUnload);
      else this.target.removeEventListener('beforeunload', this.onBeforeUnload);
      this.listening = dirty;
    }
    const text = dirty ? JSON.stringify(this.views) : '';
    if (text === this.stored) return;
    this.stored = text;
    if (dirty) writeItem(this.storage, UNSAVED_VIEWS_KEY, text);
    else removeItem(this.storage, UNSAVED_VIEWS_KEY);
  }

  /** The views holding unsaved edits at the last `follow`. */
  get unsavedViews(): readonly string[] {
    return this.views;
  }

  start(): void {
    panelListeners.add(this.onPanelReport);
    this.follow();
  }

  /** The page element left the document: it no longer asks, and its names go with it. */
  stop(): void {
    panelListeners.delete(this.onPanelReport);
    this.target.removeEventListener('beforeunload', this.onBeforeUnload);
    this.listening = false;
    removeItem(this.storage, UNSAVED_VIEWS_KEY);
    this.stored = '';
  }
}

/** The page's guard: the tab's session storage, the window's beforeunload. */
export const sessionUnsavedEditsGuard = (gatewayViews: () => readonly string[]) =>
  new UnsavedEditsGuard(usableStorage('sessionStorage'), window, gatewayViews);
