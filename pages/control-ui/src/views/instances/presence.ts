// Presence beacons as the instances view shows them: each entry's members
// read defensively (a gateway may leave any out), and the texts of the
// columns that are not shown as they come.
import { formatNumber, t, tCount } from '../../i18n/i18n';
import { isPlainObject } from '../../settings/browser-storage';

export interface PresenceRow {
  /** Stable across loads: the instance id, else the entry's place in the list. */
  key: string;
  host: string | null;
  address: string | null;
  mode: string | null;
  roles: string[];
  scopes: string[];
  platform: string | null;
  deviceFamily: string | null;
  model: string | null;
  version: string | null;
  /** Seconds since the last input on that machine. */
  lastInputSeconds: number | null;
  reason: string | null;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map(text).filter((t): t is string => t !== null) : []);
const seconds = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null);

/** The rows of a presence list; entries that are not objects are left out. */
export function presenceRows(list: readonly unknown[]): PresenceRow[] {
  return list.flatMap((entry, index) => {
    if (!isPlainObject(entry)) return [];
    return [{
      key: text(entry.instanceId) ?? `#${index}`,
      host: text(entry.host),
      address: text(entry.ip),
      mode: text(entry.mode),
      roles: texts(entry.roles),
      scopes: texts(entry.scopes),
      platform: text(entry.platform),
      deviceFamily: text(entry.deviceFamily),
      model: text(entry.modelIdentifier),
      version: text(entry.version),
      lastInputSeconds: seconds(entry.lastInputSeconds),
      reason: text(entry.reason),
    }];
  });
}

/** Up to three scopes by name; more as their count (the names go in the title). */
export function scopesText(scopes: readonly string[]): string {
  return scopes.length > 3 ? tCount('instances.scopeCount', scopes.length) : scopes.join(', ');
}

export function agoText(seconds: number | null): string {
  if (seconds === null) return '';
  const whole = Math.floor(seconds);
  if (whole < 60) return t('instances.ago.seconds', { count: whole });
  if (whole < 3600) return t('instances.ago.minutes', { count: Math.floor(whole / 60) });
  if (whole < 86400) return t('instances.ago.hours', { count: Math.floor(whole / 3600) });
  return t('instances.ago.days', { count: formatNumber(Math.floor(whole / 86400)) });
}
