import { describe, expect, it } from 'vitest';
import { refreshTab, type TabLoads } from './tab-refresh';
import { TABS } from './tabs';

function recordingLoads() {
  const calls: string[] = [];
  const loads = new Proxy({} as TabLoads, {
    get: (_target, name) => (options?: object) => calls.push(options ? `${String(name)} ${JSON.stringify(options)}` : String(name)),
  });
  return { loads, calls };
}

const EXPECTED: Record<string, { browser: string[]; desktop?: string[] }> = {
  chat: { browser: ['loadChatView'] },
  overview: { browser: ['loadOverview'] },
  instances: { browser: ['loadPresence'] },
  sessions: { browser: ['loadSessions'] },
  usage: { browser: ['loadUsage'] },
  cron: { browser: ['loadCron'] },
  agents: { browser: ['loadAgentsView'] },
  skills: { browser: ['loadSkills'] },
  nodes: { browser: ['loadNodesView'] },
  config: { browser: ['loadConfigWithSchema'] },
  darazor: { browser: ['loadConfig'] },
  messages: { browser: ['loadConfigWithSchema'], desktop: [] },
  systemSettings: { browser: [] },
  debug: { browser: ['loadDebug'] },
  logs: { browser: ['loadLogs {"quiet":false,"reset":true}'] },
  terminal: { browser: [] },
  channels: { browser: ['loadChannels {"probe":true}'] },
  communications: { browser: ['loadConfigWithSchema'], desktop: [] },
  appearance: { browser: ['loadConfigWithSchema'] },
  automation: { browser: ['loadConfigWithSchema'] },
  infrastructure: { browser: ['loadConfigWithSchema'] },
  aiAgents: { browser: ['loadConfigWithSchema'] },
};

describe('refreshing a tab', () => {
  it('covers every tab', () => {
    expect(Object.keys(EXPECTED).sort()).toEqual(TABS.map((tab) => tab.id).sort());
  });

  it.each(Object.entries(EXPECTED).flatMap(([tab, { browser, desktop = browser }]) => [
    [tab, 'a browser', false, browser],
    [tab, 'the desktop client', true, desktop],
  ]))('%s in %s loads %j', (tab, _where, desktop, expected) => {
    const { loads, calls } = recordingLoads();
    refreshTab(tab as string, loads, { desktop: desktop as boolean });
    expect(calls).toEqual(expected);
  });
});
