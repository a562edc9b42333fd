// The simplified Chinese table, a chunk loaded on first use. It holds every
// key of the English table (but the language names), one module per view.
import type { TranslationTable } from '../translate';
import { agents } from './zh-CN/agents';
import { channels } from './zh-CN/channels';
import { chat } from './zh-CN/chat';
import { common } from './zh-CN/common';
import { config } from './zh-CN/config';
import { cron } from './zh-CN/cron';
import { debug } from './zh-CN/debug';
import { instances } from './zh-CN/instances';
import { logs } from './zh-CN/logs';
import { nodes } from './zh-CN/nodes';
import { overview } from './zh-CN/overview';
import { providers } from './zh-CN/providers';
import { login, nav, shell, subtitles, tabs } from './zh-CN/shell';
import { sessions } from './zh-CN/sessions';
import { skills } from './zh-CN/skills';
import { terminal } from './zh-CN/terminal';
import { time } from './zh-CN/time';
import { usage } from './zh-CN/usage';

export const zh_CN = {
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
