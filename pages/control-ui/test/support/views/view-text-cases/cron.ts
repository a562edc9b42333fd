// The scheduled jobs view: jobs of every schedule with one being edited and
// a page more to load, a form with every problem, and a missing scope.
import { missingScopeText } from '../../../../src/gateway/errors';
import { CronController } from '../../../../src/views/cron/controller';
import { renderCron } from '../../../../src/views/cron/view';
import { fakeViewApp, gatewayError, missingScopeError } from '../fake-view-app';
import { TS, dateAndTime, type ViewTextCase } from './cases';

const HOUR_MS = 3_600_000;
const JOBS = [
  {
    id: 'inbox', name: 'Inbox sweep', description: 'Reads the inbox', enabled: true, schedule: { kind: 'every', everyMs: 90 * 60_000 },
    payload: { kind: 'agentTurn', message: 'Sweep the inbox', timeoutSeconds: 90 }, delivery: { mode: 'announce', channel: 'telegram', to: '42' },
    state: { nextRunAtMs: TS + HOUR_MS, lastRunAtMs: TS - HOUR_MS, lastStatus: 'error', lastError: 'model refused' },
  },
  { id: 'renew', name: 'Renew certificate', enabled: false, schedule: { kind: 'at', at: new Date(TS).toISOString() }, payload: { kind: 'systemEvent', text: 'Renew' }, state: {} },
  { id: 'report', name: 'Morning report', schedule: { kind: 'cron', expr: '0 9 * * 1-5', tz: 'Europe/Berlin' }, payload: { kind: 'systemEvent', text: 'Report' }, state: {} },
  { id: 'plain', name: 'Plain cron', schedule: { kind: 'cron', expr: '*/5 * * * *' }, payload: { kind: 'systemEvent', text: 'Tick' }, state: {} },
];
const RUNS = [{ ts: TS, jobId: 'inbox', jobName: 'Inbox sweep', status: 'ok', summary: 'Three mails answered', durationMs: 65_000 }];
const CHANNELS = { channelOrder: ['telegram'], channels: { telegram: {} } };
const DATA = [JOBS, RUNS, CHANNELS, [TS, TS + HOUR_MS, TS - HOUR_MS].map(dateAndTime)];

function cronPage(jobs: unknown[] = JOBS, runs: unknown[] = RUNS) {
  const page = fakeViewApp()
    .answer('cron.status', { enabled: false, jobs: jobs.length, nextWakeAtMs: TS + HOUR_MS })
    .answer('cron.list', { jobs, total: jobs.length + 50, hasMore: true, nextOffset: 50 })
    .answer('cron.runs', { entries: runs, total: runs.length, hasMore: true, nextOffset: 50 })
    .answer('channels.status', CHANNELS);
  return { page, controller: new CronController(page.app) };
}

export const CRON_CASES: ViewTextCase[] = [
  {
    name: 'cron: jobs of every schedule, an agent turn being edited, one job\'s runs, pages more to load',
    build: async () => {
      const { controller } = cronPage();
      await controller.load();
      await controller.showRuns('inbox');
      controller.edit(JOBS[0]!);
      return { render: () => renderCron(controller), data: DATA };
    },
  },
  {
    name: 'cron: a new job with every problem, a refused action, nothing scheduled, a refresh under way',
    build: async () => {
      const { page, controller } = cronPage([], []);
      page.answer('cron.list', { jobs: [], total: 0 }).answer('cron.runs', { entries: [], total: 0 });
      await controller.load();
      page.fail('cron.run', gatewayError('INVALID_REQUEST', 'job is running'));
      await controller.runNow('inbox');
      controller.updateForm({ name: ' ', scheduleKind: 'at', scheduleAt: '', payloadKind: 'agentTurn', payloadText: '', timeoutSeconds: 'soon', deliver: true, deliveryChannel: ' ' });
      await controller.submit();
      const cronForm = cronPage();
      await cronForm.controller.load();
      cronForm.controller.updateForm({ name: 'Nightly', scheduleKind: 'cron', cronExpr: '0 9', payloadText: '', everyAmount: '0' });
      await cronForm.controller.submit();
      cronForm.controller.updateForm({ scheduleKind: 'every' });
      await cronForm.controller.submit();
      cronForm.page.defer('cron.status');
      void cronForm.controller.load();
      return { render: () => [renderCron(controller), renderCron(cronForm.controller)], data: [...DATA, 'job is running'] };
    },
  },
  {
    name: 'cron: a connection without operator.read',
    build: async () => {
      const { page, controller } = cronPage();
      page.fail('cron.status', missingScopeError());
      await controller.load();
      return { render: () => renderCron(controller), data: DATA };
    },
    quoted: [missingScopeText('cron status')],
  },
];
