// The result line of a save: "success" for 2 s, "error" for 3 s, then "idle".
import { FlashTimer } from '../../ui/flash-timer';
import type { SaveStatus } from './panel-state';

const SHOWN_MS: Record<Exclude<SaveStatus, 'idle'>, number> = { success: 2000, error: 3000 };

export class SaveStatusDisplay {
  private readonly flash = new FlashTimer();

  constructor(private readonly apply: (status: SaveStatus) => void) {}

  show(status: SaveStatus): void {
    this.apply(status);
    if (status === 'idle') this.flash.cancel();
    else this.flash.resetAfter(SHOWN_MS[status], () => this.apply('idle'));
  }
}
