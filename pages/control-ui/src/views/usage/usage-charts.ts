// What the usage charts draw: the range by day, and one session over time.
// Built at each render, so the series' names follow the locale.
import { i18n, t } from '../../i18n/i18n';
import { dayStartMs, type UsageTimeZone } from './time-zone';
import type { UsageChartSpec } from './usage-chart';
import type { DayUsage, UsagePoint } from './usage-data';

/** Daily tokens and cost as bars, each day at its start in the zone the gateway counted in. */
export function dailyChart(days: readonly DayUsage[], zone: UsageTimeZone): UsageChartSpec {
  const placed = days.map((day) => ({ day, ms: dayStartMs(day.date, zone) })).filter((entry) => entry.ms !== null);
  return {
    x: placed.map((entry) => entry.ms! / 1000),
    series: [
      { label: t('usage.chart.tokens'), scale: 'tokens', bars: true, values: placed.map((entry) => entry.day.tokens) },
      { label: t('usage.chart.cost'), scale: 'cost', bars: true, values: placed.map((entry) => entry.day.cost) },
    ],
    utc: zone === 'utc',
    daily: true,
    ...axisTexts(),
  };
}

/** A session's running totals of tokens and cost. */
export function sessionChart(points: readonly UsagePoint[], zone: UsageTimeZone): UsageChartSpec {
  return {
    x: points.map((point) => point.ts / 1000),
    series: [
      { label: t('usage.chart.tokensSoFar'), scale: 'tokens', values: points.map((point) => point.cumulativeTokens) },
      { label: t('usage.chart.costSoFar'), scale: 'cost', values: points.map((point) => point.cumulativeCost) },
    ],
    utc: zone === 'utc',
    ...axisTexts(),
  };
}

/** The time axis speaks the chosen language: its legend label and its dates. */
const axisTexts = () => ({ timeLabel: t('usage.chart.time'), locale: i18n.getLocale() });
