// The skills view.
import type { TranslationTable } from '../../translate';

export const skills = {
  filter: 'Filter skills',
  stateFilter: 'State',
  states: {
    all: 'All',
    ready: 'Ready',
    missing: 'Missing dependencies',
    disabled: 'Disabled',
  },
  groups: {
    workspace: 'Workspace',
    builtIn: 'Built-in',
    installed: 'Installed',
    extra: 'Extra folders',
    other: 'Other',
  },
  noMatch: 'No skills match the filter.',
  enable: 'Enable',
  disable: 'Disable',
  details: 'Details',
  detail: {
    file: 'File',
    homepage: 'Homepage',
    environment: 'Environment variable',
    requirements: 'Requirements',
    missing: 'Missing',
  },
  apiKey: 'API key',
  install: 'Install {id}',
  installing: 'Installing…',
  forceInstall: 'Force install (skip the safety check)',
  outcome: {
    enabled: 'Enabled',
    disabled: 'Disabled',
    apiKeySaved: 'API key saved',
    installed: 'Installed',
    installFailed: 'Installation failed',
  },
} satisfies TranslationTable;
