// <brimvale-usage-chart>: a time series of tokens and cost. The element is
// small and lives in the main module; uPlot and its stylesheet arrive in a
// chunk of their own the first time a chart is shown.
import type { DrawnChart, UsageChartSpec } from './usage-chart-plot';

export type { UsageChartSpec } from './usage-chart-plot';

let plotModule: Promise<typeof import('./usage-chart-plot')> | null = null;
const loadPlot = () => (plotModule ??= import('./usage-chart-plot'));

/** Equal specs draw the same picture, so a re-render with one keeps the chart. */
function sameChart(a: UsageChartSpec | null, b: UsageChartSpec | null): boolean {
  return a === b || (a !== null && b !== null && JSON.stringify(a) === JSON.stringify(b));
}

export class UsageChartElement extends HTMLElement {
  private spec: UsageChartSpec | null = null;
  private drawn: DrawnChart | null = null;
  private resizeObserver: ResizeObserver | null = null;
  private drawing = Promise.resolve();
  private drawQueued = false;

  /** The data the chart draws now (uPlot's own arrays); null before the first draw. */
  get drawnData(): number[][] | null {
    return this.drawn?.data() ?? null;
  }

  /** Each value scale's drawn range; null before the first draw. */
  get drawnScales(): Record<string, [number, number]> | null {
    return this.drawn?.scales() ?? null;
  }

  get chart(): UsageChartSpec | null {
    return this.spec;
  }

  set chart(spec: UsageChartSpec | null) {
    if (sameChart(spec, this.spec)) return;
    this.spec = spec;
    this.queueDraw();
  }

  /** Settles once the current spec is on the canvas (tests wait on it). */
  whenDrawn(): Promise<void> {
    return this.drawing;
  }

  connectedCallback(): void {
    if (typeof ResizeObserver === 'function') {
      this.resizeObserver ??= new ResizeObserver(() => this.drawn?.resize(this.clientWidth));
      this.resizeObserver.observe(this);
    }
    // Put back after a removal, which let the chart go.
    if (this.spec && !this.drawn && !this.drawQueued) this.queueDraw();
  }

  disconnectedCallback(): void {
    this.resizeObserver?.disconnect();
    this.drawn?.destroy();
    this.drawn = null;
  }

  // Draws one after the other, so a quick second spec never races the first.
  private queueDraw(): void {
    this.drawQueued = true;
    this.drawing = this.drawing.then(() => this.draw()).catch((error: unknown) => {
      console.error('[usage] the chart could not be drawn:', error);
    });
  }

  private async draw(): Promise<void> {
    this.drawQueued = false;
    const spec = this.spec;
    if (!spec) {
      this.drawn?.destroy();
      this.drawn = null;
      return;
    }
    const { drawUsageChart } = await loadPlot();
    // A newer spec or a removal while the chunk came in: that one decides.
    if (spec !== this.spec || !this.isConnected) return;
    this.drawn = drawUsageChart(this, spec, this.drawn);
    this.dataset.drawn = String(spec.x.length);
  }
}

if (!customElements.get('brimvale-usage-chart')) customElements.define('brimvale-usage-chart', UsageChartElement);

declare global {
  interface HTMLElementTagNameMap {
    'brimvale-usage-chart': UsageChartElement;
  }
}
