// The chunk behind <brimvale-usage-chart>: uPlot with its stylesheet. Tokens
// go on the left axis, cost on the right one; times are seconds. Both
// scales start at zero, so a bar's height is its amount; each axis is as
// wide as its longest label; axis labels are short (12.5M, $1.2k), the
// legend's values whole.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { isDateTime, t } from '../../i18n/i18n';
import { compactCostText, compactNumber, costText } from './format';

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
  /** One point a day: whole days on the axis, half a day of room at either end for the bars. */
  daily?: boolean;
  /** The legend's label of the time. */
  timeLabel: string;
  /** The locale whose names and order the axis and the legend write dates in. */
  locale: string;
}

export interface DrawnChart {
  data(): number[][];
  /** Each value scale's drawn range, by name ("tokens", "cost"). */
  scales(): Record<string, [number, number]>;
  resize(width: number): void;
  destroy(): void;
}

const HEIGHT = 240;
const HALF_DAY_S = 43_200;
const DAY_STEPS = [1, 2, 7, 14, 28, 91, 182, 364].map((days) => days * 2 * HALF_DAY_S);

/** "12-14" of a day's start, in the chart's zone. */
function dayLabel(seconds: number, utc: boolean): string {
  const date = new Date(seconds * 1000);
  const [month, day] = utc ? [date.getUTCMonth() + 1, date.getUTCDate()] : [date.getMonth() + 1, date.getDate()];
  return `${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/**
 * Writes a time in the chart's locale and zone, as much of it as the tick
 * spacing needs: months a tick apart show month and year, days show month
 * and day, anything finer the time of day. The library's own labels are
 * English whatever the page's language.
 */
function timeFormat(spec: UsageChartSpec, options: Intl.DateTimeFormatOptions): (seconds: number) => string {
  const format = new Intl.DateTimeFormat(spec.locale, { ...options, timeZone: spec.utc ? 'UTC' : undefined });
  return (seconds) => (isDateTime(seconds * 1000) ? format.format(seconds * 1000) : t('common.invalidDate'));
}

function tickFormat(spec: UsageChartSpec, spacingSeconds: number): (seconds: number) => string {
  if (spacingSeconds >= 28 * 2 * HALF_DAY_S) return timeFormat(spec, { year: 'numeric', month: 'short' });
  if (spacingSeconds >= 2 * HALF_DAY_S) return timeFormat(spec, { month: 'short', day: 'numeric' });
  if (spacingSeconds >= 60) return timeFormat(spec, { hour: '2-digit', minute: '2-digit' });
  return timeFormat(spec, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}
const FALLBACK_WIDTH = 640;
// Room beside the longest label, so that its last pixels stay on the canvas.
const LABEL_MARGIN = 4;

/** A range from zero (or the lowest amount below it) to just above the highest amount. */
function fromZero(min: number | null, max: number | null): uPlot.Range.MinMax {
  const low = Math.min(0, min ?? 0);
  const high = Math.max(0, max ?? 0);
  if (high === low) return [low, low + 1];
  return [low, uPlot.rangeNum(low, high, 0.1, true)[1]];
}

/** An axis as wide as its longest label, measured in the axis's own font. */
function labelsWidth(plot: uPlot, values: string[] | null, axisIndex: number, cycle: number): number {
  const axis = plot.axes[axisIndex] as uPlot.Axis & { _size?: number; font?: string[] };
  // uPlot sizes its axes in rounds; after the second, keep the size to settle.
  if (cycle > 1 && axis._size !== undefined) return axis._size;
  const ticks = (axis.ticks as { size?: number } | undefined)?.size ?? 10;
  const longest = (values ?? []).reduce((widest, value) => {
    plot.ctx.font = axis.font?.[0] ?? plot.ctx.font;
    return Math.max(widest, plot.ctx.measureText(value).width / devicePixelRatio);
  }, 0);
  return Math.ceil(ticks + (axis.gap ?? 5) + longest + LABEL_MARGIN);
}


function themeColour(element: HTMLElement, variable: string, fallback: string): string {
  return getComputedStyle(element).getPropertyValue(variable).trim() || fallback;
}

function options(element: HTMLElement, spec: UsageChartSpec): uPlot.Options {
  const colours = [themeColour(element, '--accent', '#4f7cff'), themeColour(element, '--warn', '#d08a00')];
  const axisColour = themeColour(element, '--text-muted', '#888');
  const gridColour = themeColour(element, '--border', '#ddd');
  const legendTime = spec.daily ? timeFormat(spec, { dateStyle: 'medium' }) : timeFormat(spec, { dateStyle: 'medium', timeStyle: 'short' });
  const axis = (scale: string, side: 0 | 1 | 2 | 3, format: (value: number) => string): uPlot.Axis => ({
    scale, side, stroke: axisColour, grid: { stroke: gridColour, width: 1 }, values: (_plot, ticks) => ticks.map(format), size: labelsWidth,
  });
  return {
    width: element.clientWidth || FALLBACK_WIDTH,
    height: HEIGHT,
    tzDate: spec.utc ? (seconds) => uPlot.tzDate(new Date(seconds * 1000), 'Etc/UTC') : (seconds) => new Date(seconds * 1000),
    scales: {
      x: spec.daily ? { time: true, range: (_plot, min, max) => [min - HALF_DAY_S, max + HALF_DAY_S] } : { time: true },
      tokens: { auto: true, range: (_plot, min, max) => fromZero(min, max) },
      cost: { auto: true, range: (_plot, min, max) => fromZero(min, max) },
    },
    series: [
      {
        label: spec.timeLabel,
        value: (_plot, value) => (value == null ? '–' : legendTime(value)),
      },
      ...spec.series.map((series, index): uPlot.Series => ({
        label: series.label,
        scale: series.scale,
        stroke: colours[index % colours.length],
        fill: series.bars ? `${colours[index % colours.length]}55` : undefined,
        width: 2,
        paths: series.bars ? uPlot.paths.bars!({ size: [0.6, 40], align: index === 0 ? -1 : 1 }) : undefined,
        value: (_plot, value) => (value == null ? '–' : series.scale === 'cost' ? costText(value) : compactNumber(value)),
      })),
    ],
    axes: [
      spec.daily
        ? { stroke: axisColour, grid: { show: false }, incrs: DAY_STEPS, values: (_plot, ticks) => ticks.map((tick) => dayLabel(tick, spec.utc)) }
        : { stroke: axisColour, grid: { stroke: gridColour, width: 1 }, values: (_plot, ticks, _axis, _space, spacing) => ticks.map(tickFormat(spec, spacing)) },
      axis('tokens', 3, compactNumber),
      { ...axis('cost', 1, compactCostText), grid: { show: false } },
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
    scales: () => Object.fromEntries(['tokens', 'cost'].map((name) => [name, [plot.scales[name]?.min ?? Number.NaN, plot.scales[name]?.max ?? Number.NaN]])),
    resize: (width) => plot.setSize({ width: width || FALLBACK_WIDTH, height: HEIGHT }),
    destroy: () => plot.destroy(),
  };
}
