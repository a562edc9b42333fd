// <brimvale-system-settings>: the desktop settings panel. Attaching it reads
// the client's settings; removing it stops that read and makes the client
// forget a found or downloaded update. Pending saves outlive it.
import { LitElement } from 'lit';
import { SYSTEM_SETTINGS_TAB, SystemSettingsController } from './system-settings-controller';
import { reportPanelUnsaved } from '../../ui/panel-unsaved';
import { holdsPanelDraft } from '../../ui/panel-drafts';
import { systemSettingsStyles } from './system-settings.styles';
import { renderSystemSettings } from './system-settings-view';

export class BrimvaleSystemSettings extends LitElement {
  static override styles = systemSettingsStyles;

  readonly panel = new SystemSettingsController(() => this.requestUpdate());

  override connectedCallback(): void {
    super.connectedCallback();
    void this.panel.attach();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.panel.detach();
    // Typed text is kept while another tab shows: a reload still drops it.
    reportPanelUnsaved(SYSTEM_SETTINGS_TAB, () => holdsPanelDraft(SYSTEM_SETTINGS_TAB));
  }

  // Every change renders: the page's reload guard hears of typed text here.
  protected override updated(): void {
    reportPanelUnsaved(SYSTEM_SETTINGS_TAB, () => this.panel.holdsUnsavedInput || holdsPanelDraft(SYSTEM_SETTINGS_TAB));
  }

  protected override render() {
    return renderSystemSettings(this.panel);
  }
}

if (!customElements.get('brimvale-system-settings')) customElements.define('brimvale-system-settings', BrimvaleSystemSettings);

declare global {
  interface HTMLElementTagNameMap {
    'brimvale-system-settings': BrimvaleSystemSettings;
  }
}
