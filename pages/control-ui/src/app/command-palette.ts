// The command palette on the page: Ctrl+K (Cmd+K) opens and closes it from
// anywhere; the view's focus trap gives its query field the focus and, on
// closing, gives it back to where it was. The selected entry is kept in view.
// An entry opens its tab or fills the chat's composer.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import type { SlashCommand } from '../views/chat/slash-commands';
import { PaletteState, isPaletteShortcut, paletteEntries, type PaletteEntry } from './palette';
import { renderPalette, type PaletteActions } from './palette-view';

/** What the palette needs of the page. */
export interface CommandPaletteHost extends ReactiveControllerHost, HTMLElement {
  setTab(tab: string): void;
}

/** What the palette needs of the chat: its slash commands, and the composer an entry fills. */
export interface PaletteChat {
  slashCommands(): SlashCommand[];
  message: string;
}

export class CommandPalette implements ReactiveController {
  private readonly palette: PaletteState;

  constructor(private readonly host: CommandPaletteHost, private readonly chat: PaletteChat) {
    this.palette = new PaletteState(() => paletteEntries(chat.slashCommands()));
    host.addController(this);
  }

  hostConnected(): void {
    document.addEventListener('keydown', this.onDocumentKeydown);
  }

  hostDisconnected(): void {
    document.removeEventListener('keydown', this.onDocumentKeydown);
  }

  open(): void {
    this.palette.toggle();
    this.host.requestUpdate();
  }

  close(): void {
    this.palette.close();
    this.host.requestUpdate();
  }

  render() {
    return renderPalette(this.palette, this.actions);
  }

  private readonly onDocumentKeydown = (event: KeyboardEvent) => {
    if (!isPaletteShortcut(event)) return;
    event.preventDefault();
    if (this.palette.open) this.close();
    else this.open();
  };

  // Renders the new selection and scrolls the list just enough to show it.
  private showSelection(): void {
    this.host.requestUpdate();
    void this.host.updateComplete.then(() => this.host.querySelector(':scope > .palette-backdrop .palette__entry--selected')
      ?.scrollIntoView({ block: 'nearest' }));
  }

  private run(entry: PaletteEntry): void {
    this.close();
    if (entry.action.kind === 'tab') {
      this.host.setTab(entry.action.tab);
      return;
    }
    this.host.setTab('chat');
    this.chat.message = `${entry.action.text} `;
  }

  private readonly actions: PaletteActions = {
    onQuery: (query) => {
      this.palette.setQuery(query);
      this.showSelection();
    },
    onMove: (step) => {
      this.palette.move(step);
      this.showSelection();
    },
    onRun: (entry) => this.run(entry),
    onClose: () => this.close(),
  };
}
