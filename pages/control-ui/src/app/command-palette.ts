// The command palette on the page: Ctrl+K (Cmd+K) opens and closes it from
// anywhere, its query field takes the focus, and closing gives the focus back
// to where it was. An entry opens its tab or fills the chat's composer.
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
  private returnFocus: Element | null = null;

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
    this.returnFocus = document.activeElement;
    this.palette.toggle();
    this.host.requestUpdate();
    void this.host.updateComplete.then(() => this.host.querySelector<HTMLInputElement>(':scope > .palette-backdrop > .palette > .palette__query')?.focus());
  }

  close(): void {
    this.palette.close();
    this.host.requestUpdate();
    const returnTo = this.returnFocus;
    this.returnFocus = null;
    if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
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
      this.host.requestUpdate();
    },
    onMove: (step) => {
      this.palette.move(step);
      this.host.requestUpdate();
    },
    onRun: (entry) => this.run(entry),
    onClose: () => this.close(),
  };
}
