// The tabs of the control UI: id, route and icon. The sidebar shows the
// groups in order; the other tabs have routes but no sidebar entry. Labels
// and subtitles come from the locale tables ("tabs.<id>", "subtitles.<id>").

export interface TabEntry {
  id: string;
  route: string;
  icon: string;
}

export interface NavGroup {
  /** The group's label key is "nav.<label>". */
  label: 'chat' | 'control' | 'agent' | 'settings' | 'tools';
  tabs: readonly TabEntry[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  { label: 'chat', tabs: [{ id: 'chat', route: '/chat', icon: 'messageSquare' }] },
  {
    label: 'control',
    tabs: [
      { id: 'overview', route: '/overview', icon: 'barChart' },
      { id: 'instances', route: '/instances', icon: 'radio' },
      { id: 'sessions', route: '/sessions', icon: 'fileText' },
      { id: 'usage', route: '/usage', icon: 'barChart' },
      { id: 'cron', route: '/cron', icon: 'loader' },
    ],
  },
  {
    label: 'agent',
    tabs: [
      { id: 'agents', route: '/agents', icon: 'folder' },
      { id: 'skills', route: '/skills', icon: 'zap' },
      { id: 'nodes', route: '/nodes', icon: 'monitor' },
    ],
  },
  {
    label: 'settings',
    tabs: [
      { id: 'config', route: '/config', icon: 'settings' },
      { id: 'darazor', route: '/darazor', icon: 'brain' },
      { id: 'messages', route: '/messages', icon: 'messageSquare' },
      { id: 'systemSettings', route: '/system-settings', icon: 'wrench' },
      { id: 'debug', route: '/debug', icon: 'bug' },
      { id: 'logs', route: '/logs', icon: 'scrollText' },
    ],
  },
  { label: 'tools', tabs: [{ id: 'terminal', route: '/terminal', icon: 'terminal' }] },
];

export const TABS_WITHOUT_NAV_ENTRY: readonly TabEntry[] = [
  { id: 'channels', route: '/channels', icon: 'link' },
  { id: 'communications', route: '/communications', icon: 'messageSquare' },
  { id: 'appearance', route: '/appearance', icon: 'settings' },
  { id: 'automation', route: '/automation', icon: 'loader' },
  { id: 'infrastructure', route: '/infrastructure', icon: 'globe' },
  { id: 'aiAgents', route: '/ai-agents', icon: 'brain' },
];

export const TABS: readonly TabEntry[] = [...NAV_GROUPS.flatMap((group) => group.tabs), ...TABS_WITHOUT_NAV_ENTRY];

export const ROUTES: readonly string[] = TABS.map((tab) => tab.route);
