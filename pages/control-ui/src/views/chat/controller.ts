// The chat view's state and loads (no DOM). A stub until the view is
// built: the application's wiring calls these methods already.
import type { ViewAppHost } from '../../app/view-controllers';
import type { SlashCommand } from '../../app/palette';
import { ViewController } from '../view-controller';

export class ChatController extends ViewController {
  /** The composer's text (the command palette fills it). */
  message = '';

  constructor(protected readonly app: ViewAppHost) {
    super(app);
  }

  async load(): Promise<void> {}
  resetRun(): void {}
  dropQueuedOfCurrentRun(): void {}
  sendNextQueued(): void {}
  handleChatEvent(_payload: unknown): void {}
  handleAgentEvent(_payload: unknown): void {}
  async loadAgentIdentity(): Promise<void> {}
  resetComposer(): void {}
  armAutoScroll(): void {}
  resetState(): void {}
  slashCommands(): SlashCommand[] {
    return [];
  }

  protected override clearData(): void {}
}
