// Keeps the emulator fitted to its container: small changes and the
// container's own reaction to a fit are ignored; the rest is refitted once
// the container has settled.
import type { ContainerSize, TerminalHost } from './terminal-host';

export interface RefitTiming {
  /** A container change smaller than this in both directions is not refitted. */
  refitThresholdPx: number;
  resizeDebounceMs: number;
  /** Fitting changes the container too: its own notifications are ignored this long. */
  fitQuietMs: number;
}

export class ContainerRefit {
  private readonly stopObserving: () => void;
  private resizeTimer: ReturnType<typeof setTimeout> | undefined;
  private fitQuietTimer: ReturnType<typeof setTimeout> | undefined;
  private fitting = false;

  constructor(
    host: Pick<TerminalHost, 'sizeOf' | 'observeSize'>,
    container: HTMLElement,
    private readonly fit: () => void,
    private readonly timing: RefitTiming,
  ) {
    let fitted: ContainerSize = host.sizeOf(container);
    this.stopObserving = host.observeSize(container, ({ width, height }) => {
      if (width === 0 || height === 0 || this.fitting) return;
      const threshold = this.timing.refitThresholdPx;
      if (Math.abs(width - fitted.width) < threshold && Math.abs(height - fitted.height) < threshold) return;
      fitted = { width, height };
      clearTimeout(this.resizeTimer);
      this.resizeTimer = setTimeout(() => this.refit(), this.timing.resizeDebounceMs);
    });
  }

  /** Stops observing and forgets any refit still to come. */
  stop(): void {
    this.stopObserving();
    clearTimeout(this.resizeTimer);
    clearTimeout(this.fitQuietTimer);
    this.fitting = false;
  }

  private refit(): void {
    this.fitting = true;
    this.fit();
    clearTimeout(this.fitQuietTimer);
    this.fitQuietTimer = setTimeout(() => {
      this.fitting = false;
    }, this.timing.fitQuietMs);
  }
}
