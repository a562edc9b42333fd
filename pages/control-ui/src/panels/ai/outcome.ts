// A shown outcome (connection test result, switch banner) that clears
// itself after a while; a newer outcome replaces it and its timer.
import { FlashTimer } from '../../ui/flash-timer';

export interface Outcome {
  success: boolean;
  message: string;
}

export class TimedOutcome {
  current: Outcome | null = null;
  private readonly timer = new FlashTimer();

  constructor(private readonly lifetimeMs: number, private readonly onClear: () => void) {}

  show(outcome: Outcome): void {
    this.current = outcome;
    this.timer.resetAfter(this.lifetimeMs, () => {
      this.current = null;
      this.onClear();
    });
  }

  clear(): void {
    this.timer.cancel();
    this.current = null;
  }
}
