// The overview view (its gateway access fields also label the log-in gate).
import type { TranslationTable } from '../../translate';

export const overview = {
  access: {
    wsUrl: 'WebSocket URL',
    token: 'Gateway Token',
    password: 'Password (not stored)',
  },
} satisfies TranslationTable;
