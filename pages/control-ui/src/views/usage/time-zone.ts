// The time zone the usage view asks the gateway to count days in: UTC, or
// the browser's own offset written as the gateway expects it ("UTC+5:30").
import type { TimeZoneParams } from '../../gateway/methods';

export type UsageTimeZone = 'local' | 'utc';

/**
 * "UTC" + sign + whole hours, with ":" and two-digit minutes only when the
 * offset is not whole hours. `minutesEast` is minutes ahead of UTC, the
 * opposite sign of `Date#getTimezoneOffset`; zero is "UTC+0".
 */
export function utcOffsetText(minutesEast: number): string {
  const sign = minutesEast < 0 ? '-' : '+';
  const total = Math.abs(Math.round(minutesEast));
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  return `UTC${sign}${hours}${minutes === 0 ? '' : `:${String(minutes).padStart(2, '0')}`}`;
}

/** The browser's offset at `now`, as `utcOffsetText` writes it. */
export function browserUtcOffsetText(now: Date): string {
  // `0 - x` rather than `-x`: an offset of 0 must not become -0.
  return utcOffsetText(0 - now.getTimezoneOffset());
}

/** The members `sessions.usage` and `usage.cost` carry for the chosen zone. */
export function timeZoneParams(zone: UsageTimeZone, now: Date): Required<TimeZoneParams> | { mode: 'utc' } {
  return zone === 'utc' ? { mode: 'utc' } : { mode: 'specific', utcOffset: browserUtcOffsetText(now) };
}

/** "YYYY-MM-DD" of `date` in the zone. */
export function dateText(date: Date, zone: UsageTimeZone): string {
  const [year, month, day] = zone === 'utc'
    ? [date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate()]
    : [date.getFullYear(), date.getMonth() + 1, date.getDate()];
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Milliseconds of the start of the day "YYYY-MM-DD" in the zone; null for another text. */
export function dayStartMs(day: string, zone: UsageTimeZone): number | null {
  const match = DATE_PATTERN.exec(day);
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const ms = zone === 'utc' ? Date.UTC(year, month, date) : new Date(year, month, date).getTime();
  return Number.isNaN(ms) || dateText(new Date(ms), zone) !== day ? null : ms;
}

/** Every day from `start` to `end` inclusive ("YYYY-MM-DD"); empty when either is no date or they are reversed. */
export function daysBetween(start: string, end: string): string[] {
  const first = dayStartMs(start, 'utc');
  const last = dayStartMs(end, 'utc');
  if (first === null || last === null || first > last) return [];
  const days: string[] = [];
  for (let ms = first; ms <= last; ms += 86_400_000) days.push(dateText(new Date(ms), 'utc'));
  return days;
}
