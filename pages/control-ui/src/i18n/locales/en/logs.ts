// The logs view.
import type { TranslationTable } from '../../translate';

export const logs = {
  filter: 'Filter logs',
  levels: 'Log levels',
  autoFollow: 'Auto-follow',
  exportFiltered: 'Export filtered',
  exportVisible: 'Export visible',
  truncated: 'The log output was truncated; only the newest part is shown.',
  empty: 'No logs yet.',
} satisfies TranslationTable;
