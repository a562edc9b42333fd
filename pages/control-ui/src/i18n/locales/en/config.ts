// The configuration editor on every tab that shows it, its form fields and
// the appearance tab's own section.
import type { TranslationTable } from '../../translate';

export const config = {
  valid: 'Valid',
  invalid: 'Invalid',
  mode: 'Mode',
  form: 'Form',
  raw: 'Raw',
  revealSecrets: 'Reveal secrets',
  hideSecrets: 'Hide secrets',
  openFile: 'Open file',
  apply: 'Apply',
  applying: 'Applying…',
  search: 'Search settings',
  notObject: 'The configuration file is not a JSON object; fix it in the raw mode of the config tab.',
  rawNotObject: 'The configuration must be a JSON object',
  invalidJson: 'Invalid JSON: {error}',
  maskLeft: 'Not sent: {path} holds the mask "{mask}" instead of its secret. Type the real value or reload.',
  fieldRefused: 'Not sent: {path} shows text it does not accept. Correct it or reload.',
  formHeld: 'The raw text on the Config tab does not parse. Fields can be edited again once it is corrected, or after a reload.',
  field: {
    reveal: 'Reveal',
    hide: 'Hide',
    notNumber: 'Not a number',
    wholeNumber: 'Must be a whole number',
    atLeast: 'Must be at least {min}',
    atMost: 'Must be at most {max}',
  },
  appearance: {
    theme: 'Theme',
    roundness: 'Roundness',
    gateway: 'Gateway',
    status: 'Status',
    connected: 'Connected',
    disconnected: 'Disconnected',
    version: 'Version',
  },
} satisfies TranslationTable;
