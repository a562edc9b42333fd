// The instances view.
import type { TranslationTable } from '../../translate';

export const instances = {
  hideHosts: 'Hide hosts and addresses',
  columns: {
    host: 'Host',
    address: 'Address',
    mode: 'Mode',
    roles: 'Roles',
    scopes: 'Scopes',
    platform: 'Platform',
    deviceFamily: 'Device family',
    model: 'Model',
    version: 'Version',
    lastInput: 'Last input',
    reason: 'Reason',
  },
  scopeCount: {
    one: '{count} scope',
    other: '{count} scopes',
  },
  ago: {
    seconds: '{count}s ago',
    minutes: '{count}m ago',
    hours: '{count}h ago',
    days: '{count}d ago',
  },
} satisfies TranslationTable;
