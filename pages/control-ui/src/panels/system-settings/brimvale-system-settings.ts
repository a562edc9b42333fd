// <brimvale-system-settings>: the desktop settings panel. Attaching it reads
// the client's settings; removing it stops that read and makes the client
// forget a found or downloaded update. Pending saves outlive it.
import { LitElement } from 'lit';
import { SystemSettingsController } from './system-settings-controller';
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
