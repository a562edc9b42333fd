// The custom-provider panel's own remarks (its form texts are fixed Chinese).
import type { TranslationTable } from '../../translate';

export const providers = {
  nameTaken: 'A provider named "{name}" already exists. Edit it from its card, or choose another name.',
  nameHosted: '"{name}" is the hosted service\'s provider. Choose another name.',
} satisfies TranslationTable;
