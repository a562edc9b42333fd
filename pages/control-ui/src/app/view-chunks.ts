// The views loaded as chunks of their own on first use, each as a render
// function once its chunk has arrived. Chat, overview, usage, the
// configuration editor and the system settings and AI model panels are part
// of the main module instead.
import { html } from 'lit';
import type { ChunkLoaders } from './lazy-chunks';
import { loadChannelEditor, loadTerminalPanel } from './panels';

export type LazyView =
  | 'agents' | 'channels' | 'cron' | 'debug' | 'instances' | 'logs' | 'nodes' | 'sessions' | 'skills'
  | 'channelEditor' | 'terminal';

export type ViewRender = () => unknown;

// The channel editor fills a scrolling container of its own.
const renderChannelEditor: ViewRender = () =>
  html`<div class="channel-editor-scroll"><brimvale-config-channels></brimvale-config-channels></div>`;

export const VIEW_CHUNKS: ChunkLoaders<LazyView, ViewRender> = {
  agents: () => import('../views/agents/view').then((view) => view.renderAgents),
  channels: () => import('../views/channels/view').then((view) => view.renderChannels),
  cron: () => import('../views/cron/view').then((view) => view.renderCron),
  debug: () => import('../views/debug/view').then((view) => view.renderDebug),
  instances: () => import('../views/instances/view').then((view) => view.renderInstances),
  logs: () => import('../views/logs/view').then((view) => view.renderLogs),
  nodes: () => import('../views/nodes/view').then((view) => view.renderNodes),
  sessions: () => import('../views/sessions/view').then((view) => view.renderSessions),
  skills: () => import('../views/skills/view').then((view) => view.renderSkills),
  channelEditor: () => loadChannelEditor().then(() => renderChannelEditor),
  // Shown only while its tab is the active one.
  terminal: () => loadTerminalPanel().then((panel) => () => panel.renderTerminal({ active: true })),
};
