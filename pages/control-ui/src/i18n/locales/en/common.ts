// Words every view and shared piece uses.
import type { TranslationTable } from '../../translate';

export const common = {
  connect: 'Connect',
  confirm: 'Confirm',
  cancel: 'Cancel',
  refresh: 'Refresh',
  loading: 'Loading…',
  save: 'Save',
  close: 'Close',
  previousPage: 'Previous page',
  nextPage: 'Next page',
} satisfies TranslationTable;
