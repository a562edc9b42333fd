// Durations and moments as the views show them, in the chosen language.
// Each takes whatever a gateway sent: a value no date or duration can be
// shows as a placeholder, never as an error that stops the view.
import { DATE_LIMIT_MS, formatDateTime, formatNumber, isDateTime, t } from '../i18n/i18n';

/** The longest time between two dates; a longer duration is out of range. */
const LONGEST_SPAN_MS = 2 * DATE_LIMIT_MS;

/** "3d 4h", "2h 5m", "5m 10s", "42s" (in English); "n/a" for no duration. */
export function formatDuration(ms: number | null): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return t('common.notAvailable');
  if (ms > LONGEST_SPAN_MS) return t('time.outOfRange');
  const seconds = Math.floor(ms / 1000);
  const [days, hours, minutes, rest] = [Math.floor(seconds / 86_400), Math.floor(seconds / 3600) % 24, Math.floor(seconds / 60) % 60, seconds % 60];
  if (days > 0) return t('time.days', { days: formatNumber(days), hours });
  if (hours > 0) return t('time.hours', { hours, minutes });
  if (minutes > 0) return t('time.minutes', { minutes, seconds: rest });
  return t('time.seconds', { seconds: rest });
}

/** "5m ago", "in 2h 3m", "n/a" for no time, or a placeholder for a time no date can hold. */
export function formatRelative(atMs: number | null, nowMs: number): string {
  if (atMs === null || atMs === undefined) return t('common.notAvailable');
  if (!isDateTime(atMs)) return t('common.invalidDate');
  const delta = atMs - nowMs;
  return delta >= 0 ? t('time.in', { duration: formatDuration(delta) }) : t('time.ago', { duration: formatDuration(-delta) });
}

/** A moment as local date and time in the chosen locale, "n/a" for no time, or a placeholder for one no date can hold. */
export function formatMoment(atMs: number | null): string {
  return atMs === null || atMs === undefined ? t('common.notAvailable') : formatDateTime(atMs);
}
