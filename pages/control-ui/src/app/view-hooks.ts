// Where the shell's loads and the connection's hooks reach the views: one
// table from each hook of the tab refresh (TabLoads), the polls (PollLoads)
// and the gateway connection (GatewayViewHooks) to its view's controller.
import { CONFIG_EDITOR_SCOPES } from '../views/config/config-scopes';
import type { GatewayViewHooks } from './gateway-controller';
import type { PollLoads } from './tab-polls';
import { tabRefreshRepeats, type TabLoads } from './tab-refresh';
import type { ViewControllers } from './view-controllers';

export type ViewHooks = TabLoads & PollLoads & GatewayViewHooks;

/** What the table needs of the element itself. */
export interface ViewHooksApp {
  readonly tab: string;
  /** A hello from the gateway at `gatewayUrl`: the views drop what belongs to another one. */
  enterGateway(gatewayUrl: string): void;
  /** The AI model tab's configuration snapshot, which the element keeps. */
  loadConfig(): void;
  refreshActiveTab(): void;
}

export function createViewHooks(views: ViewControllers, app: ViewHooksApp): ViewHooks {
  return {
    // the tab refresh and the polls
    loadOverview: () => views.overview.load(),
    loadChannels: (options) => views.channels.load(options),
    loadPresence: () => views.instances.load(),
    loadUsage: () => views.usage.load(),
    loadSessions: () => views.sessions.load(),
    loadCron: () => views.cron.load(),
    loadSkills: () => views.skills.load(),
    loadAgentsView: () => views.agents.load(),
    loadNodesView: () => views.nodes.load(),
    loadChatView: () => views.chat.load(),
    loadConfigWithSchema: () => views.config.load(CONFIG_EDITOR_SCOPES[app.tab] ?? CONFIG_EDITOR_SCOPES.config),
    loadConfig: () => app.loadConfig(),
    loadDebug: () => views.debug.load(),
    loadLogs: (options) => views.logs.load(options),
    loadNodes: (options) => views.nodes.loadNodes(options),
    repaintOverviewClock: () => views.overview.repaint(),
    // the connection: the hello and the events
    enterGateway: (gatewayUrl) => app.enterGateway(gatewayUrl),
    resumeChatRun: (restarted) => views.chat.resumeRun(restarted),
    dropQueuedChatMessagesOfCurrentRun: () => views.chat.dropQueuedOfCurrentRun(),
    sendNextQueuedChatMessage: () => views.chat.sendNextQueued(),
    handleChatEvent: (payload) => views.chat.handleChatEvent(payload),
    handleAgentEvent: (payload) => views.chat.handleAgentEvent(payload),
    showSessionsError: (text) => views.sessions.showError(text),
    // what the tab's refresh, the hello's last step, asks anyway is left to it
    loadAgentIdentity: () => (tabRefreshRepeats(app.tab, 'loadAgentIdentity') ? undefined : views.chat.loadAgentIdentity()),
    loadAgents: () => (tabRefreshRepeats(app.tab, 'loadAgents') ? undefined : views.agents.loadList()),
    loadHealth: () => views.debug.loadHealth(),
    loadDevices: (options) => views.nodes.loadDevices(options),
    setPresence: (list) => views.instances.setPresence(list),
    refreshActiveTab: () => app.refreshActiveTab(),
  };
}
