// The custom-provider panel's element. Light DOM, so the page's stylesheet
// styles it; it loads as soon as it is connected.
import { LitElement } from 'lit';
import { reportPanelUnsaved } from '../../ui/panel-unsaved';
import { CUSTOM_PROVIDERS_TAB, CustomProvidersController, type CustomProvidersHost } from './custom-providers-controller';
import { holdsPanelDraft } from '../../ui/panel-drafts';
import { renderCustomProviders } from './custom-providers-view';
import { PRIMARY_MODEL_CHANGED } from './darazor-tab-state';

export class BrimvaleCustomProviders extends LitElement implements CustomProvidersHost {
  readonly panel: CustomProvidersController;

  constructor() {
    super();
    this.panel = new CustomProvidersController(this);
  }

  /** Heard on the window by the tab's status bar. */
  announcePrimaryModel(modelId: string | null): void {
    this.dispatchEvent(new CustomEvent(PRIMARY_MODEL_CHANGED, { detail: { modelId }, bubbles: true, composed: true }));
  }

  protected override createRenderRoot(): HTMLElement {
    return this;
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.panel.connected();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.panel.disconnected();
    // The form's unsaved input is kept while another tab shows: a reload still drops it.
    reportPanelUnsaved(CUSTOM_PROVIDERS_TAB, () => holdsPanelDraft(CUSTOM_PROVIDERS_TAB));
  }

  // Every change of the form renders: the page's reload guard hears of it here.
  protected override updated(): void {
    reportPanelUnsaved(CUSTOM_PROVIDERS_TAB, () => this.panel.formDirty);
  }

  protected override render() {
    return renderCustomProviders(this.panel);
  }
}

if (!customElements.get('brimvale-custom-providers')) customElements.define('brimvale-custom-providers', BrimvaleCustomProviders);
