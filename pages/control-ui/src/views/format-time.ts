// Durations and moments as the views show them, in the chosen language.
import { formatDateTime, t } from '../i18n/i18n';

/** "3d 4h", "2h 5m", "5m 10s", "42s" (in English). */
export function formatDuration(ms: number | null): string {
  if (ms === null || ms < 0) return t('common.notAvailable');
  const seconds = Math.floor(ms / 1000);
  const [days, hours, minutes, rest] = [Math.floor(seconds / 86_400), Math.floor(seconds / 3600) % 24, Math.floor(seconds / 60) % 60, seconds % 60];
  if (days > 0) return t('time.days', { days, hours });
  if (hours > 0) return t('time.hours', { hours, minutes });
  if (minutes > 0) return t('time.minutes', { minutes, seconds: rest });
  return t('time.seconds', { seconds: rest });
}

/** "5m ago", "in 2h 3m", or "n/a" (in English). */
export function formatRelative(atMs: number | null, nowMs: number): string {
  if (atMs === null) return t('common.notAvailable');
  const delta = atMs - nowMs;
  return delta >= 0 ? t('time.in', { duration: formatDuration(delta) }) : t('time.ago', { duration: formatDuration(-delta) });
}

/** A moment as local date and time in the chosen locale, or "n/a". */
export function formatMoment(atMs: number | null): string {
  return atMs === null ? t('common.notAvailable') : formatDateTime(atMs);
}
