// The agents view (its skills panel names a skill's state with the skills view's words).
import type { TranslationTable } from '../../translate';

export const agents = {
  list: 'Agents',
  isDefault: 'default',
  empty: 'No agents.',
  noTools: 'No tools.',
  noSkills: 'No skills.',
  noFiles: 'No files.',
  panels: {
    overview: 'Overview',
    files: 'Files',
    tools: 'Tools',
    skills: 'Skills',
    channels: 'Channels',
    cron: 'Cron Jobs',
  },
  saveSettings: 'Save settings',
  overview: {
    name: 'Name',
    id: 'ID',
    model: 'Model',
    modelPlaceholder: 'provider/model',
    workspace: 'Workspace',
  },
  allow: 'Allow {name}',
  files: {
    edit: 'Edit',
    preview: 'Preview',
    missing: 'missing',
    size: '{size} B',
  },
  tools: {
    tool: 'Tool',
    source: 'Source',
    effective: 'Effective',
    allowed: 'Allowed',
    builtIn: 'built-in',
  },
} satisfies TranslationTable;
