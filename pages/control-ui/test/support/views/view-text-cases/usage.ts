// The usage view: the range with a session's detail and a query that cannot
// be read, a gateway that counts in its own time zone with a reversed range,
// and the first load under way.
import { fakeViewApp, gatewayError } from '../fake-view-app';
import { browserUtcOffsetText } from '../../../../src/views/usage/time-zone';
import { UsageController } from '../../../../src/views/usage/controller';
import { QUERY_KEYS } from '../../../../src/views/usage/usage-query';
import { QUERY_PLACEHOLDER, renderUsage } from '../../../../src/views/usage/view';
import { TS, type ViewTextCase } from './cases';

const SESSIONS = {
  sessions: [
    {
      key: 'agent:main:main', label: 'Desk', agentId: 'main', channel: 'webchat', provider: 'openai', model: 'gpt-4o', updatedAt: TS,
      usage: { input: 300, output: 150, cacheRead: 40, totalTokens: 490, totalCost: 1.5, messages: 4, daily: [{ date: '2026-01-02', tokens: 490, cost: 1.5 }] },
    },
    { key: 'agent:ops:cron:nightly', agentId: 'ops', channel: 'cron', usage: { totalTokens: 80, totalCost: 0.004, messages: 1 } },
  ],
};
const COST = { daily: [{ date: '2026-01-02', totalTokens: 570, totalCost: 1.504 }], totals: { totalTokens: 570, totalCost: 1.504 } };
const SERIES = { points: [{ ts: TS, totalTokens: 490, cost: 1.5, cumulativeTokens: 490, cumulativeCost: 1.5 }] };
const LOGS = { logs: [{ ts: TS, role: 'assistant', content: 'Here is the report.', tokens: 490, cost: 1.5, tool: 'web_search' }] };
const TIME_ZONE_REFUSED = "invalid sessions.usage params: at root: unexpected property 'mode'";

/** The gateway's answers, the query's keys, and the browser's offset, shown as they are. */
const data = (...more: unknown[]) => [SESSIONS, COST, SERIES, LOGS, QUERY_KEYS, browserUtcOffsetText(new Date()), ...more];

function usagePage() {
  localStorage.clear();
  const page = fakeViewApp().answer('sessions.usage', SESSIONS).answer('usage.cost', COST)
    .answer('sessions.usage.timeseries', SERIES).answer('sessions.usage.logs', LOGS);
  return { page, controller: new UsageController(page.app, () => 'http://127.0.0.1:28789/usage') };
}

export const USAGE_CASES: ViewTextCase[] = [
  {
    name: 'usage: the range with a session\'s detail, a query that cannot be read',
    build: async () => {
      const { controller } = usagePage();
      controller.startDate = '2025-12-27';
      controller.endDate = '2026-01-02';
      await controller.load();
      await controller.selectSession('agent:main:main');
      controller.setQuery('colour:red');
      return { render: () => renderUsage(controller, { openChat: () => {} }), data: data('colour') };
    },
    quoted: [QUERY_PLACEHOLDER],
  },
  {
    name: 'usage: a gateway that counts in its own time zone, a filter nothing matches, a detail that failed, then a reversed range',
    build: async () => {
      const { page, controller } = usagePage();
      page.respond('sessions.usage', (params) => {
        if ('mode' in params) throw gatewayError('INVALID_REQUEST', TIME_ZONE_REFUSED);
        return SESSIONS;
      });
      await controller.load();
      controller.setQuery('mintokens:lots');
      controller.setQuery('has:money');
      controller.setQuery('agent:nobody');
      page.fail('sessions.usage.logs', gatewayError('UNAVAILABLE', 'logs are off'));
      await controller.selectSession('agent:ops:cron:nightly');
      const reversed = usagePage();
      await reversed.controller.load();
      reversed.controller.startDate = '2026-01-09';
      reversed.controller.endDate = '2026-01-02';
      await reversed.controller.load();
      reversed.controller.setQuery('label:"open');
      return { render: () => [renderUsage(controller), renderUsage(reversed.controller)], data: data('logs are off') };
    },
    quoted: [QUERY_PLACEHOLDER],
  },
  {
    name: 'usage: the first load under way, a detail loading, a number a query wants',
    build: async () => {
      const waiting = usagePage();
      waiting.page.defer('sessions.usage');
      void waiting.controller.load();
      const { page, controller } = usagePage();
      await controller.load();
      page.defer('sessions.usage.timeseries');
      void controller.selectSession('agent:main:main');
      controller.setQuery('agent: mintokens:lots');
      return { render: () => [renderUsage(waiting.controller), renderUsage(controller)], data: data('lots') };
    },
    quoted: [QUERY_PLACEHOLDER],
  },
];
