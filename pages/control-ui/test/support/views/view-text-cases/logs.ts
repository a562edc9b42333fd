// The logs view: a truncated file with a filter, an empty log while loading,
// and a missing scope. The level names are the log's own.
import { missingScopeText } from '../../../../src/gateway/errors';
import { fakeViewApp, missingScopeError } from '../fake-view-app';
import { LogsController } from '../../../../src/views/logs/controller';
import { LOG_LEVELS } from '../../../../src/views/logs/log-entries';
import { renderLogs } from '../../../../src/views/logs/view';
import { dateAndTime, timeOfDay, type ViewTextCase } from './cases';

const LINES = [
  JSON.stringify({ time: '2026-01-02T03:04:05Z', level: 'info', subsystem: 'gateway', message: 'scheduler started' }),
  JSON.stringify({ time: '2026-01-02T03:04:06Z', level: 'error', subsystem: 'telegram', message: 'poll failed' }),
  'a plain line',
];
const TAIL = { lines: LINES, cursor: 3, file: '/tmp/brimvale/brimvale-2026-01-02.log', truncated: true };
const TIMES = [Date.UTC(2026, 0, 2, 3, 4, 5), Date.UTC(2026, 0, 2, 3, 4, 6)].flatMap((ms) => [timeOfDay(ms), dateAndTime(ms)]);
const DATA = [TAIL, LINES.map((line) => (line.startsWith('{') ? JSON.parse(line) : line)), LOG_LEVELS, TIMES];

function logsPage() {
  const page = fakeViewApp().answer('logs.tail', TAIL);
  return { page, controller: new LogsController(page.app) };
}

export const LOGS_CASES: ViewTextCase[] = [
  {
    name: 'logs: a truncated file, unfiltered and filtered',
    build: async () => {
      const { controller } = logsPage();
      await controller.load({ reset: true });
      const filtered = logsPage();
      await filtered.controller.load({ reset: true });
      filtered.controller.setFilterText('poll');
      filtered.controller.toggleLevel('info');
      filtered.controller.setAutoFollow(false);
      return { render: () => [renderLogs(controller), renderLogs(filtered.controller)], data: DATA };
    },
  },
  {
    name: 'logs: an empty log, a reset under way',
    build: async () => {
      const { page, controller } = logsPage();
      page.answer('logs.tail', { lines: [], cursor: 0 });
      await controller.load({ reset: true });
      const waiting = logsPage();
      waiting.page.defer('logs.tail');
      void waiting.controller.load({ reset: true });
      return { render: () => [renderLogs(controller), renderLogs(waiting.controller)], data: DATA };
    },
  },
  {
    name: 'logs: a connection without operator.read',
    build: async () => {
      const { page, controller } = logsPage();
      page.fail('logs.tail', missingScopeError());
      await controller.load({ reset: true });
      return { render: () => renderLogs(controller), data: DATA };
    },
    quoted: [missingScopeText('logs')],
  },
];
