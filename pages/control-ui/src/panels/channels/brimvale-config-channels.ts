// The channel editor: the desktop panel in which the user configures the
// gateway's built-in messaging channels through the client's native
// commands. A chunk of its own, which the shell loads on first use; being
// attached loads, being detached stops its polls.
import { LitElement } from 'lit';
import { reportPanelUnsaved } from '../../ui/panel-unsaved';
import { CHANNEL_EDITOR_TAB, ChannelEditorController } from './channel-editor-controller';
import { holdsPanelDraft } from '../../ui/panel-drafts';
import { renderChannelEditor } from './channel-editor-view';
import { channelEditorStyles } from './brimvale-config-channels.styles';

export class BrimvaleConfigChannels extends LitElement {
  static override styles = channelEditorStyles;

  readonly editor = new ChannelEditorController(this);

  // Every change of the form renders: the page's reload guard hears of it here.
  protected override updated(): void {
    reportPanelUnsaved(CHANNEL_EDITOR_TAB, () => this.editor.formDirty || holdsPanelDraft(CHANNEL_EDITOR_TAB));
  }

  // The form's unsaved input is kept while another tab shows: a reload still drops it.
  override disconnectedCallback(): void {
    super.disconnectedCallback();
    reportPanelUnsaved(CHANNEL_EDITOR_TAB, () => holdsPanelDraft(CHANNEL_EDITOR_TAB));
  }

  protected override render() {
    return renderChannelEditor(this.editor);
  }
}

if (!customElements.get('brimvale-config-channels')) customElements.define('brimvale-config-channels', BrimvaleConfigChannels);

declare global {
  interface HTMLElementTagNameMap {
    'brimvale-config-channels': BrimvaleConfigChannels;
  }
}
