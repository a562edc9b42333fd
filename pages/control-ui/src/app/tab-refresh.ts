// What refreshing a tab loads from the gateway. The loads are the views'
// own; this table only says which of them a tab needs. On the messages tabs
// the desktop client shows the native channel editor, which needs neither
// the configuration nor its schema.

export interface TabLoads {
  loadOverview(): void;
  loadChannels(options: { probe: boolean }): void;
  loadPresence(): void;
  loadUsage(): void;
  loadSessions(): void;
  loadCron(): void;
  loadSkills(): void;
  loadAgentsView(): void;
  loadNodesView(): void;
  loadChatView(): void;
  loadConfigWithSchema(): void;
  loadConfig(): void;
  loadDebug(): void;
  loadLogs(options: { quiet: boolean; reset: boolean }): void;
}

const CONFIG_EDITOR_TABS = new Set(['config', 'appearance', 'automation', 'infrastructure', 'aiAgents']);
const MESSAGES_TABS = new Set(['messages', 'communications']);

const LOADS_BY_TAB: Record<string, (loads: TabLoads) => void> = {
  overview: (loads) => loads.loadOverview(),
  channels: (loads) => loads.loadChannels({ probe: true }),
  instances: (loads) => loads.loadPresence(),
  usage: (loads) => loads.loadUsage(),
  sessions: (loads) => loads.loadSessions(),
  cron: (loads) => loads.loadCron(),
  skills: (loads) => loads.loadSkills(),
  agents: (loads) => loads.loadAgentsView(),
  nodes: (loads) => loads.loadNodesView(),
  chat: (loads) => loads.loadChatView(),
  darazor: (loads) => loads.loadConfig(),
  debug: (loads) => loads.loadDebug(),
  logs: (loads) => loads.loadLogs({ quiet: false, reset: true }),
};

export function refreshTab(tab: string, loads: TabLoads, { desktop }: { desktop: boolean }): void {
  if (CONFIG_EDITOR_TABS.has(tab) || (MESSAGES_TABS.has(tab) && !desktop)) loads.loadConfigWithSchema();
  else LOADS_BY_TAB[tab]?.(loads);
}

/** The hello's own loads that a tab's refresh may ask for again. */
export type HelloLoad = 'loadAgentIdentity' | 'loadAgents';

// The chat's refresh asks for its agent list and the session's identity; the
// agents view's for the agent list.
const HELLO_LOADS_IN_TAB_REFRESH: Record<string, readonly HelloLoad[]> = {
  chat: ['loadAgentIdentity', 'loadAgents'],
  agents: ['loadAgents'],
};

/**
 * Whether the refresh of `tab`, the last step of every hello, asks for what
 * the hello's `load` would: the hello then leaves it to the refresh, so that
 * each is asked once.
 */
export function tabRefreshRepeats(tab: string, load: HelloLoad): boolean {
  return HELLO_LOADS_IN_TAB_REFRESH[tab]?.includes(load) ?? false;
}
