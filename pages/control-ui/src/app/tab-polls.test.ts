import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TabPolls } from './tab-polls';

describe('the page\'s polls', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function start() {
    const calls: string[] = [];
    const polls = new TabPolls({
      loadNodes: () => calls.push('nodes'),
      loadLogs: ({ quiet, reset }) => calls.push(`logs quiet=${quiet} reset=${reset}`),
      loadDebug: () => calls.push('debug'),
      repaintOverviewClock: () => calls.push('clock'),
    });
    const countsAfter = (ms: number) => {
      calls.length = 0;
      vi.advanceTimersByTime(ms);
      return {
        nodes: calls.filter((c) => c === 'nodes').length,
        logs: calls.filter((c) => c.startsWith('logs')).length,
        debug: calls.filter((c) => c === 'debug').length,
        clock: calls.filter((c) => c === 'clock').length,
      };
    };
    return { polls, calls, countsAfter };
  }

  it.each([
    ['chat', { nodes: 6, logs: 0, debug: 0, clock: 0 }],
    ['logs', { nodes: 6, logs: 15, debug: 0, clock: 0 }],
    ['debug', { nodes: 6, logs: 0, debug: 10, clock: 0 }],
    ['overview', { nodes: 6, logs: 0, debug: 0, clock: 30 }],
  ])('on the %s tab: every 5 s the nodes, and only that tab\'s own poll', (tab, expected) => {
    const { polls, countsAfter } = start();
    polls.startNodes();
    polls.followTab(tab);
    polls.followTab(tab);
    expect(countsAfter(30_000)).toEqual(expected);
  });

  it('moves the polls with the tab, reloads logs quietly from the cursor, and stops everything at the end', () => {
    const { polls, calls, countsAfter } = start();
    polls.startNodes();
    polls.startNodes();
    polls.followTab('logs');
    vi.advanceTimersByTime(2000);
    expect(calls).toEqual(['logs quiet=true reset=false']);

    polls.followTab('debug');
    expect(countsAfter(6000)).toEqual({ nodes: 1, logs: 0, debug: 2, clock: 0 });
    polls.followTab('overview');
    expect(countsAfter(4000)).toEqual({ nodes: 1, logs: 0, debug: 0, clock: 4 });
    polls.followTab('chat');
    expect(countsAfter(6000)).toEqual({ nodes: 1, logs: 0, debug: 0, clock: 0 });

    polls.followTab('logs');
    polls.stopAll();
    expect(countsAfter(60_000)).toEqual({ nodes: 0, logs: 0, debug: 0, clock: 0 });
  });
});
