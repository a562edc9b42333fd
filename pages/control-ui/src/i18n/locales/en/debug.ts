// The debug view.
import type { TranslationTable } from '../../translate';

export const debug = {
  audit: {
    title: 'Security audit:',
    critical: 'Critical {count}',
    warn: 'Warnings {count}',
    info: 'Info {count}',
  },
  snapshots: {
    status: 'Status',
    health: 'Health',
    heartbeat: 'Last heartbeat',
    models: 'Model catalogue',
  },
  call: {
    title: 'Call a method',
    method: 'Method',
    chooseMethod: 'Choose a method…',
    params: 'Parameters (JSON)',
    submit: 'Call',
    paramsNotJson: 'The parameters are not valid JSON: {error}',
    paramsNotObject: 'The parameters must be a JSON object.',
  },
  eventLog: 'Event log',
  noEvents: 'No events yet.',
} satisfies TranslationTable;
