// The views loaded as chunks of their own on first use, each as a render
// function of the view context once its chunk has arrived. Chat, overview,
// usage, the configuration editor and the system settings and AI model
// panels are part of the main module instead. Each loader hands its view
// its own controller (and the actions it takes); a blank line keeps each
// loader apart from its neighbours.
import { html } from 'lit';
import type { ChunkLoaders } from './lazy-chunks';
import { loadChannelEditor, loadTerminalPanel } from './panels';
import type { ViewContext } from './view-controllers';

export type LazyView =
  | 'agents' | 'channels' | 'cron' | 'debug' | 'instances' | 'logs' | 'nodes' | 'sessions' | 'skills'
  | 'channelEditor' | 'terminal';

export type ViewRender = (context: ViewContext) => unknown;

// The channel editor fills a scrolling container of its own.
const renderChannelEditor: ViewRender = () =>
  html`<div class="channel-editor-scroll"><brimvale-config-channels></brimvale-config-channels></div>`;

export const VIEW_CHUNKS: ChunkLoaders<LazyView, ViewRender> = {
  agents: () => import('../views/agents/view').then((view) =>
    (context: ViewContext) => view.renderAgents(context.controllers.agents)),

  channels: () => import('../views/channels/view').then((view) =>
    (context: ViewContext) => view.renderChannels(context.controllers.channels)),

  cron: () => import('../views/cron/view').then((view) =>
    (context: ViewContext) => view.renderCron(context.controllers.cron)),

  debug: () => import('../views/debug/view').then((view) =>
    (context: ViewContext) => view.renderDebug(context.controllers.debug, {
      methods: context.app.hello?.features?.methods ?? [],
      eventLog: context.app.connection.eventLog,
      helloHealth: context.app.connection.debugHealth,
    })),

  instances: () => import('../views/instances/view').then((view) =>
    (context: ViewContext) => view.renderInstances(context.controllers.instances, view.instancesActions(context.controllers.instances))),

  logs: () => import('../views/logs/view').then((view) =>
    (context: ViewContext) => view.renderLogs(context.controllers.logs)),

  nodes: () => import('../views/nodes/view').then((view) =>
    (context: ViewContext) => view.renderNodes(context.controllers.nodes)),

  sessions: () => import('../views/sessions/view').then((view) =>
    (context: ViewContext) => view.renderSessions(context.controllers.sessions)),

  skills: () => import('../views/skills/view').then((view) =>
    (context: ViewContext) => view.renderSkills(context.controllers.skills)),

  channelEditor: () => loadChannelEditor().then(() => renderChannelEditor),

  // Shown only while its tab is the active one.
  terminal: () => loadTerminalPanel().then((panel) => () => panel.renderTerminal({ active: true })),
};
