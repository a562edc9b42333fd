// The English table: built into the i18n chunk, and the fallback of every
// other locale. Each view's keys live in a module of their own under en/
// (the same layout in every locale with a complete table).
import type { TranslationTable } from '../translate';
import { agents } from './en/agents';
import { channels } from './en/channels';
import { chat } from './en/chat';
import { common } from './en/common';
import { config } from './en/config';
import { cron } from './en/cron';
import { debug } from './en/debug';
import { instances } from './en/instances';
import { logs } from './en/logs';
import { nodes } from './en/nodes';
import { overview } from './en/overview';
import { providers } from './en/providers';
import { languages, login, nav, shell, subtitles, tabs } from './en/shell';
import { sessions } from './en/sessions';
import { skills } from './en/skills';
import { terminal } from './en/terminal';
import { time } from './en/time';
import { usage } from './en/usage';

export const en = {
  common,
  nav,
  tabs,
  subtitles,
  login,
  shell,
  overview,
  channels,
  chat,
  instances,
  sessions,
  usage,
  cron,
  agents,
  skills,
  nodes,
  config,
  debug,
  logs,
  terminal,
  providers,
  time,
  languages,
} satisfies TranslationTable;
