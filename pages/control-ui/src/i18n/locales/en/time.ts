// Durations and moments, as every view shows them.
import type { TranslationTable } from '../../translate';

export const time = {
  days: '{days}d {hours}h',
  hours: '{hours}h {minutes}m',
  minutes: '{minutes}m {seconds}s',
  seconds: '{seconds}s',
  in: 'in {duration}',
  ago: '{duration} ago',
  outOfRange: 'out of range',
} satisfies TranslationTable;
