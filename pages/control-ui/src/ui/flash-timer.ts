// A status shown for a while and then reset. One timer handle per status
// display, so the reset of an earlier result never clears a newer one.

export class FlashTimer {
  private timer: ReturnType<typeof setTimeout> | undefined;

  /** Calls `reset` after `durationMs`, replacing any reset still pending. */
  resetAfter(durationMs: number, reset: () => void): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      reset();
    }, durationMs);
  }

  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
