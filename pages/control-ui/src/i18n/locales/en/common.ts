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
  notAvailable: 'n/a',
  reload: 'Reload',
  saving: 'Saving…',
  unsavedChanges: 'Unsaved changes',
  discardChanges: 'Discard changes',
  edit: 'Edit',
  add: 'Add',
  remove: 'Remove',
  copy: 'Copy',
  yes: 'Yes',
  no: 'No',
  loadMore: 'Load more',
} satisfies TranslationTable;
