// The chunk behind <brimvale-usage-chart>: uPlot with its stylesheet. Tokens
// go on the left axis, cost on the right one; times are seconds.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { compactNumber, costText } from './format';

export interface UsageChartSeries {
  label: string;
  values: number[];
  scale: 'tokens' | 'cost';
  /** Daily totals as bars; running totals as a line. */
  bars?: boolean;
}

export interface UsageChartSpec {
  /** Seconds since the epoch, ascending. */
  x: number[];
  series: UsageChartSeries[];
  /** Axis times in UTC rather than the browser's zone. */
  utc: boolean;
}

export interface DrawnChart {
  data(): number[][];
  resize(width: number): void;
  destroy(): void;
}

const HEIGHT = 240;
const FALLBACK_WIDTH = 640;


function themeColour(element: HTMLElement, variable: string, fallback: string): string {
  return getComputedStyle(element).getPropertyValue(variable).trim() || fallback;
}

function options(element: HTMLElement, spec: UsageChartSpec): uPlot.Options {
  const colours = [themeColour(element, '--accent', '#4f7cff'), themeColour(element, '--warn', '#d08a00')];
  const axisColour = themeColour(element, '--text-muted', '#888');
  const gridColour = themeColour(element, '--border', '#ddd');
  const axis = (scale: string, side: 0 | 1 | 2 | 3, format: (value: number) => string): uPlot.Axis => ({
    scale, side, stroke: axisColour, grid: { stroke: gridColour, width: 1 }, values: (_plot, ticks) => ticks.map(format),
  });
  return {
    width: element.clientWidth || FALLBACK_WIDTH,
    height: HEIGHT,
    tzDate: spec.utc ? (seconds) => uPlot.tzDate(new Date(seconds * 1000), 'Etc/UTC') : (seconds) => new Date(seconds * 1000),
    scales: { x: { time: true }, tokens: { auto: true }, cost: { auto: true } },
    series: [
      {},
      ...spec.series.map((series, index): uPlot.Series => ({
        label: series.label,
        scale: series.scale,
        stroke: colours[index % colours.length],
        fill: series.bars ? `${colours[index % colours.length]}55` : undefined,
        width: 2,
        paths: series.bars ? uPlot.paths.bars!({ size: [0.6, 40], align: index === 1 ? -1 : 1 }) : undefined,
        value: (_plot, value) => (value == null ? '–' : series.scale === 'cost' ? costText(value) : compactNumber(value)),
      })),
    ],
    axes: [
      { stroke: axisColour, grid: { stroke: gridColour, width: 1 } },
      axis('tokens', 3, compactNumber),
      { ...axis('cost', 1, costText), grid: { show: false } },
    ],
  };
}

/** Draws `spec` into `element` in place of `previous`. */
export function drawUsageChart(element: HTMLElement, spec: UsageChartSpec, previous: DrawnChart | null): DrawnChart {
  const data: uPlot.AlignedData = [spec.x, ...spec.series.map((series) => series.values)];
  previous?.destroy();
  const plot = new uPlot(options(element, spec), data, element);
  return {
    data: () => plot.data.map((values) => [...values] as number[]),
    resize: (width) => plot.setSize({ width: width || FALLBACK_WIDTH, height: HEIGHT }),
    destroy: () => plot.destroy(),
  };
}
