// The terminal tab's own remarks (its toolbar texts are fixed Chinese).
import type { TranslationTable } from '../../translate';

export const terminal = {
  pasteCut: 'Interrupted: the rest of the paste was not sent',
} satisfies TranslationTable;
