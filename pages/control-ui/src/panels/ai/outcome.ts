// A shown outcome (connection test result, switch banner) that clears
// itself after a while; a newer outcome replaces it and its timer.

export interface Outcome {
  success: boolean;
  message: string;
}

export class TimedOutcome {
  current: Outcome | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly lifetimeMs: number, private readonly onClear: () => void) {}

  show(outcome: Outcome): void {
    this.clear();
    this.current = outcome;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.current = null;
      this.onClear();
    }, this.lifetimeMs);
  }

  clear(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.current = null;
  }
}
