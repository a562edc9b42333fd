// Durations and moments as the views show them.

/** "3d 4h", "2h 5m", "5m 10s", "42s". */
export function formatDuration(ms: number | null): string {
  if (ms === null || ms < 0) return 'n/a';
  const seconds = Math.floor(ms / 1000);
  const [d, h, m, s] = [Math.floor(seconds / 86_400), Math.floor(seconds / 3600) % 24, Math.floor(seconds / 60) % 60, seconds % 60];
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

/** "5m ago", "in 2h 3m", or "n/a". */
export function formatRelative(atMs: number | null, nowMs: number): string {
  if (atMs === null) return 'n/a';
  const delta = atMs - nowMs;
  return delta >= 0 ? `in ${formatDuration(delta)}` : `${formatDuration(-delta)} ago`;
}

/** A moment as the browser's local date and time, or "n/a". */
export function formatMoment(atMs: number | null): string {
  return atMs === null ? 'n/a' : new Date(atMs).toLocaleString();
}
