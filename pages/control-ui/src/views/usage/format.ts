// How the usage view writes counts, costs and times. Each takes whatever a
// gateway sent: what is no finite number shows as "n/a", a time no date can
// hold as the invalid-date placeholder.
import { formatNumber, isDateTime, t } from '../../i18n/i18n';
import type { UsageTimeZone } from './time-zone';

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// Largest first; the unit written after the number says it is shortened.
const COMPACT_UNITS: [number, string][] = [[1e12, 'T'], [1e9, 'B'], [1e6, 'M'], [1e3, 'k']];

/** 950, 12.5k, 2.4M, 3.1B, 1.2T, with the chosen locale's decimal mark. */
export function compactNumber(value: number): string {
  if (!finite(value)) return t('common.notAvailable');
  const size = Math.abs(value);
  for (let index = 0; index < COMPACT_UNITS.length; index += 1) {
    const [unit, suffix] = COMPACT_UNITS[index];
    if (size < unit) continue;
    const shortened = +(value / unit).toFixed(1);
    // 999,960 rounds to 1000.0k: that is 1M.
    if (Math.abs(shortened) >= 1000 && index > 0) return `${formatNumber(+(value / COMPACT_UNITS[index - 1][0]).toFixed(1))}${COMPACT_UNITS[index - 1][1]}`;
    return `${formatNumber(shortened)}${suffix}`;
  }
  return formatNumber(+value.toFixed(2));
}

// The sign goes before the dollar sign: "-$1.50" (a refund), never "$-1.50".
const dollars = (value: number, amount: string) => `${value < 0 && !/^0([.,]0+)?$/.test(amount) ? '-' : ''}$${amount}`;

/** "$1.25", "$1,111,111.10": whole, to the cent; sub-cent amounts keep four places so they do not read as free. */
export function costText(value: number): string {
  if (!finite(value)) return t('common.notAvailable');
  const places = value !== 0 && Math.abs(value) < 0.01 ? 4 : 2;
  return dollars(value, formatNumber(Math.abs(value), { minimumFractionDigits: places, maximumFractionDigits: places }));
}

/** A cost where room is short (a chart's axis): "$180", "$0.05", "$12.5k", "$1.1M"; the unit says it is shortened. */
export function compactCostText(value: number): string {
  if (!finite(value)) return t('common.notAvailable');
  const size = Math.abs(value);
  return dollars(value, size >= 1000 ? compactNumber(size) : formatNumber(size, { maximumFractionDigits: size < 0.01 && value !== 0 ? 4 : 2 }));
}

export const countText = (value: number) => formatNumber(value);

/** "2026-12-14 09:30" in the zone; "–" for no time, the invalid-date placeholder for one no date can hold. */
export function timeText(ms: number, zone: UsageTimeZone): string {
  if (!ms) return '–';
  if (!isDateTime(ms)) return t('common.invalidDate');
  const date = new Date(ms);
  const parts = zone === 'utc'
    ? [date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate(), date.getUTCHours(), date.getUTCMinutes()]
    : [date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours(), date.getMinutes()];
  const two = (value: number) => String(value).padStart(2, '0');
  return `${parts[0]}-${two(parts[1])}-${two(parts[2])} ${two(parts[3])}:${two(parts[4])}`;
}
