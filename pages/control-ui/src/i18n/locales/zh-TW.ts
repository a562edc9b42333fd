// The traditional Chinese table, a chunk loaded on first use. It holds every
// key of the English table (but the language names), one module per view.
import type { TranslationTable } from '../translate';
import { agents } from './zh-TW/agents';
import { channels } from './zh-TW/channels';
import { chat } from './zh-TW/chat';
import { common } from './zh-TW/common';
import { config } from './zh-TW/config';
import { cron } from './zh-TW/cron';
import { debug } from './zh-TW/debug';
import { instances } from './zh-TW/instances';
import { logs } from './zh-TW/logs';
import { nodes } from './zh-TW/nodes';
import { overview } from './zh-TW/overview';
import { providers } from './zh-TW/providers';
import { login, nav, shell, subtitles, tabs } from './zh-TW/shell';
import { sessions } from './zh-TW/sessions';
import { skills } from './zh-TW/skills';
import { terminal } from './zh-TW/terminal';
import { time } from './zh-TW/time';
import { usage } from './zh-TW/usage';

export const zh_TW = {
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
} satisfies TranslationTable;
