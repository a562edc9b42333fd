// The application shell: sidebar groups, tab labels and subtitles, the
// log-in gate and the language list. Language names are each language's
// own, so every locale shows them from here.
import type { TranslationTable } from '../../translate';

export const nav = {
  chat: 'Chat',
  control: 'Control',
  agent: 'Agent',
  settings: 'Settings',
  tools: 'Tools',
} satisfies TranslationTable;

export const tabs = {
  chat: 'Chat',
  overview: 'Overview',
  instances: 'Instances',
  sessions: 'Sessions',
  usage: 'Usage',
  cron: 'Cron Jobs',
  agents: 'Agents',
  skills: 'Skills',
  nodes: 'Nodes',
  config: 'Config',
  darazor: 'AI Model Integration',
  messages: 'Message Settings',
  systemSettings: 'System Settings',
  debug: 'Debug',
  logs: 'Logs',
  terminal: 'Terminal',
  channels: 'Channels',
  communications: 'Communications',
  appearance: 'Appearance',
  automation: 'Automation',
  infrastructure: 'Infrastructure',
  aiAgents: 'AI & Agents',
} satisfies TranslationTable;

export const subtitles = {
  chat: 'Talk with the assistant through the gateway.',
  overview: 'Gateway status, entry points and a quick health read.',
  instances: 'Clients and nodes connected to the gateway.',
  sessions: 'Inspect active sessions and adjust per-session settings.',
  usage: 'Token usage and cost over time.',
  cron: 'Schedule recurring and one-off agent runs.',
  agents: 'Manage agent workspaces, tools and identities.',
  skills: 'Manage the skills available to agents.',
  nodes: 'Paired devices, their capabilities and command access.',
  config: 'Edit the gateway\'s configuration safely.',
  darazor: 'Configure and manage AI model integration settings.',
  messages: 'Configure messaging channels and their credentials.',
  systemSettings: 'Configure system-level settings and parameters.',
  debug: 'Gateway snapshots, events and manual RPC calls.',
  logs: 'Live tail of the gateway\'s log files.',
  terminal: 'A shell with the gateway\'s environment.',
  channels: 'Channel status and log-ins.',
  communications: 'Channels, messages, broadcast, talk and audio settings.',
  appearance: 'Theme, roundness and language.',
  automation: 'Commands, hooks, scheduled jobs and plugins.',
  infrastructure: 'Gateway, network, discovery and browser settings.',
  aiAgents: 'Agents, models, skills, tools and memory.',
} satisfies TranslationTable;

export const login = {
  subtitle: 'Gateway Dashboard',
  passwordPlaceholder: 'optional',
  help: {
    startGateway: 'Start the gateway on its host:',
    openDashboard: 'Open the dashboard with its access link:',
    enterAccess: 'Or enter the WebSocket URL and the token or password above, then connect.',
    docs: 'Dashboard documentation',
  },
} satisfies TranslationTable;

export const shell = {
  docs: 'Docs',
  collapseSidebar: 'Collapse sidebar',
  commandPalette: 'Command palette',
  colourMode: 'Colour mode',
  menu: 'Menu',
  palette: {
    placeholder: 'Type a command or search…',
    noResults: 'No results',
    descriptions: {
      overview: 'Gateway status and access',
      sessions: 'Active sessions and their settings',
      cron: 'Scheduled jobs and their runs',
      skills: 'Skills available to agents',
      config: 'The gateway\'s configuration',
      agents: 'Agent workspaces, tools and identities',
      shellCommand: 'Run a shell command through the assistant',
      debugMode: 'Show the assistant\'s full output',
    },
  },
} satisfies TranslationTable;

export const languages = {
  en: 'English',
  zhCN: '简体中文',
  zhTW: '繁體中文',
  ptBR: 'Português (Brasil)',
  de: 'Deutsch',
  es: 'Español',
  jaJP: '日本語',
  ko: '한국어',
  fr: 'Français',
  tr: 'Türkçe',
  uk: 'Українська',
  id: 'Bahasa Indonesia',
  pl: 'Polski',
} satisfies TranslationTable;
