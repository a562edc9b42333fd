// The sessions view.
import type { TranslationTable } from '../../translate';

export const sessions = {
  filters: {
    activeMinutes: 'Active within (minutes)',
    anyTime: 'any',
    limit: 'Limit',
    includeGlobal: 'Include global',
    includeUnknown: 'Include unknown',
  },
  search: 'Search sessions',
  selectPage: 'Select page',
  deleteSelected: 'Delete selected ({count})',
  total: {
    one: '{count} session',
    other: '{count} sessions',
  },
  loadingList: 'Loading sessions…',
  empty: 'No sessions.',
  columns: {
    select: 'Select {key}',
    key: 'Key',
    label: 'Label',
    kind: 'Kind',
    updated: 'Updated',
    tokens: 'Tokens',
    model: 'Model',
    thinking: 'Thinking',
    verbose: 'Verbose',
    fast: 'Fast',
  },
  modelDefault: 'default',
  modelDraftDropped: 'The model typed for {keys} was not saved: the session is no longer in the list.',
  inherit: 'inherit',
  fastOn: 'on',
  fastOff: 'off',
  openChat: 'Chat',
  checkpointCount: 'Checkpoints ({count})',
  checkpoints: {
    title: 'Compaction checkpoints of',
    loading: 'Loading checkpoints…',
    empty: 'No compaction checkpoints.',
    branch: 'Branch',
    restore: 'Restore',
  },
  confirm: {
    deleteTitle: 'Delete sessions',
    delete: 'Delete',
    branchTitle: 'Branch from checkpoint',
    restoreTitle: 'Restore checkpoint',
  },
} satisfies TranslationTable;
