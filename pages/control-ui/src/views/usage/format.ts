// How the usage view writes counts, costs and times.
import { formatNumber } from '../../i18n/i18n';
import type { UsageTimeZone } from './time-zone';

/** 950, 12.5k, 2.4M, with the chosen locale's decimal mark. */
export const compactNumber = (value: number) =>
  Math.abs(value) >= 1e6 ? `${formatNumber(+(value / 1e6).toFixed(1))}M`
    : Math.abs(value) >= 1e3 ? `${formatNumber(+(value / 1e3).toFixed(1))}k`
      : formatNumber(+value.toFixed(2));

/** "$1.25"; sub-cent amounts keep four places so they do not read as free. */
export function costText(value: number): string {
  const places = value !== 0 && Math.abs(value) < 0.01 ? 4 : 2;
  return `$${formatNumber(value, { minimumFractionDigits: places, maximumFractionDigits: places })}`;
}

export const countText = (value: number) => formatNumber(value);

/** "2026-12-14 09:30" in the zone; "–" for no time. */
export function timeText(ms: number, zone: UsageTimeZone): string {
  if (!ms) return '–';
  const date = new Date(ms);
  const parts = zone === 'utc'
    ? [date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate(), date.getUTCHours(), date.getUTCMinutes()]
    : [date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours(), date.getMinutes()];
  const two = (value: number) => String(value).padStart(2, '0');
  return `${parts[0]}-${two(parts[1])}-${two(parts[2])} ${two(parts[3])}:${two(parts[4])}`;
}
