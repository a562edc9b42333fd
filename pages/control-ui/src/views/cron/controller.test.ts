import { describe, expect, it, vi } from 'vitest';
import { GatewayRequestError } from '../../gateway/errors';
import { shownText } from '../../i18n/i18n';
import { fakeViewApp, missingScopeError, type Deferred } from '../../../test/support/views/fake-view-app';
import { CronController } from './controller';
import { EMPTY_CRON_FORM } from './cron-form';

const job = (id: string) => ({ id, name: id, schedule: { kind: 'every', everyMs: 60_000 }, payload: { kind: 'systemEvent', text: 't' } });

const refusal = (message: string) => new GatewayRequestError({ code: 'INVALID_REQUEST', message });

function setUp() {
  const page = fakeViewApp({ tab: 'cron' });
  page.answer('cron.status', { enabled: true, jobs: 2, nextWakeAtMs: 1000 });
  page.respond('cron.list', ({ offset }) => (offset === 0
    ? { jobs: [job('a'), job('b')], total: 3, hasMore: true, nextOffset: 2 }
    : { jobs: [job('c')], total: 3, hasMore: false, nextOffset: null }));
  page.answer('cron.runs', { entries: [{ jobId: 'a', ts: 5, status: 'ok' }], total: 1, hasMore: false });
  page.answer('channels.status', { channelOrder: ['telegram'], channels: { telegram: {}, slack: {} } });
  page.answer('cron.add', { id: 'new' });
  page.answer('cron.update', { id: 'a' });
  page.answer('cron.remove', { ok: true });
  page.answer('cron.run', { ok: true, ran: true });
  return { gateway: page, controller: new CronController(page.app) };
}

describe('CronController', () => {
  it('loads status, the first 50 jobs by next run, all runs and the delivery targets', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    expect(gateway.paramsOf('cron.list')).toEqual([{
      includeDisabled: true, limit: 50, offset: 0, query: '', enabled: 'all', scheduleKind: 'all', lastStatus: 'all', sortBy: 'nextRunAtMs', sortDir: 'asc',
    }]);
    expect(gateway.paramsOf('cron.runs')).toEqual([{ scope: 'all', limit: 50, offset: 0 }]);
    expect(controller.status).toMatchObject({ jobs: 2 });
    expect(controller.jobs).toMatchObject({ total: 3, nextOffset: 2 });
    expect(controller.deliveryChannels).toEqual(['last', 'telegram', 'slack']);
  });

  it('appends the next page and stops at the end', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    await controller.loadMoreJobs();
    expect(controller.jobs.entries.map((j) => j.id)).toEqual(['a', 'b', 'c']);
    expect(await controller.loadMoreJobs()).toBe(false);
    expect(gateway.paramsOf('cron.list').map((p) => p.offset)).toEqual([0, 2]);
  });

  it('filters and sorts through the gateway from the first page', async () => {
    const { gateway, controller } = setUp();
    await controller.setFilters({ query: ' nightly ', lastStatus: 'error' });
    await controller.sortBy('nextRunAtMs');
    await controller.sortBy('name');
    expect(gateway.paramsOf('cron.list').map(({ query, lastStatus, sortBy, sortDir, offset }) => ({ query, lastStatus, sortBy, sortDir, offset }))).toEqual([
      { query: 'nightly', lastStatus: 'error', sortBy: 'nextRunAtMs', sortDir: 'asc', offset: 0 },
      { query: 'nightly', lastStatus: 'error', sortBy: 'nextRunAtMs', sortDir: 'desc', offset: 0 },
      { query: 'nightly', lastStatus: 'error', sortBy: 'name', sortDir: 'asc', offset: 0 },
    ]);
  });

  it('shows the runs of one job, then of all', async () => {
    const { gateway, controller } = setUp();
    await controller.showRuns('a');
    await controller.showRuns(null);
    expect(gateway.paramsOf('cron.runs')).toEqual([{ scope: 'job', id: 'a', limit: 50, offset: 0 }, { scope: 'all', limit: 50, offset: 0 }]);
  });

  // Each request waits until the test answers it; the answers go out of order.
  function answeredByHand(gateway: ReturnType<typeof setUp>['gateway'], method: string) {
    const pending: { params: Record<string, unknown>; answer: Deferred }[] = [];
    gateway.respond(method, (params) => new Promise((resolve, reject) => { pending.push({ params, answer: { resolve, reject } }); }));
    return pending;
  }

  it.each([
    {
      list: 'runs', method: 'cron.runs',
      ask: (c: CronController) => [c.showRuns('a'), c.showRuns('b')],
      answerOf: (params: Record<string, unknown>) => ({ entries: [{ jobId: params.id, ts: 1, status: 'ok' }] }),
      shown: (c: CronController) => c.runs.entries.map((run) => run.jobId),
    },
    {
      list: 'jobs', method: 'cron.list',
      ask: (c: CronController) => [c.setFilters({ query: 'a' }), c.setFilters({ query: 'b' })],
      answerOf: (params: Record<string, unknown>) => ({ jobs: [job(String(params.query))] }),
      shown: (c: CronController) => c.jobs.entries.map((entry) => entry.id),
    },
  ])('shows the $list of the latest request when an older answer or failure comes late', async ({ method, ask, answerOf, shown }) => {
    const { gateway, controller } = setUp();
    const pending = answeredByHand(gateway, method);
    const [older, newer] = ask(controller);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1].answer.resolve(answerOf(pending[1].params));
    await newer;
    pending[0].answer.resolve(answerOf(pending[0].params));
    await older;
    expect(shown(controller)).toEqual(['b']);

    // A late failure of a superseded request is no error of the view either.
    const [stale, latest] = ask(controller);
    await vi.waitFor(() => expect(pending).toHaveLength(4));
    pending[3].answer.resolve(answerOf(pending[3].params));
    await latest;
    pending[2].answer.reject(refusal('gateway busy'));
    await stale;
    expect([shown(controller), controller.error]).toEqual([['b'], null]);
  });

  it('keeps the failure of a filtered list when the tab\'s load asked for before it succeeds later', async () => {
    const { gateway, controller } = setUp();
    const status = gateway.defer('cron.status');
    gateway.respond('cron.list', ({ query }) => {
      if (query === 'x') throw refusal('gateway busy');
      return { jobs: [job('a')] };
    });
    const tabLoad = controller.load();
    await controller.setFilters({ query: 'x' });
    expect(shownText(controller.error!)).toBe('gateway busy');
    status.resolve({ enabled: true });
    await tabLoad;
    // The list shown is not the filtered one: its failure stays.
    expect([controller.jobs.entries.map((entry) => entry.id), shownText(controller.error!)]).toEqual([[], 'gateway busy']);
  });

  it('drops a further page whose list was reloaded before it came', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    const pending = answeredByHand(gateway, 'cron.list');
    const more = controller.loadMoreJobs();
    const reload = controller.setFilters({ query: 'x' });
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1].answer.resolve({ jobs: [job('x')], total: 1 });
    await reload;
    pending[0].answer.resolve({ jobs: [job('c')], total: 3 });
    await more;
    expect(controller.jobs).toEqual({ entries: [job('x')], total: 1, nextOffset: null });
  });

  it('a form with problems sends nothing and names them', async () => {
    const { gateway, controller } = setUp();
    expect(await controller.submit()).toBe(false);
    expect(controller.formErrors.name && shownText(controller.formErrors.name)).toBe('Name is required.');
    expect(gateway.paramsOf('cron.add')).toEqual([]);
  });

  it('adds a job, then clears the form and reloads', async () => {
    const { gateway, controller } = setUp();
    controller.updateForm({ name: 'Morning', payloadText: 'wake' });
    expect(await controller.submit()).toBe(true);
    expect(gateway.paramsOf('cron.add')).toMatchObject([{ name: 'Morning', payload: { kind: 'systemEvent', text: 'wake' } }]);
    expect(controller.form).toEqual(EMPTY_CRON_FORM);
    expect(gateway.requests.slice(-3).map((r) => r.method).sort()).toEqual(['cron.list', 'cron.runs', 'cron.status']);
  });

  it('saves an edited job as an update of its id', async () => {
    const { gateway, controller } = setUp();
    controller.edit(job('a'));
    controller.updateForm({ name: 'renamed' });
    await controller.submit();
    expect(gateway.paramsOf('cron.update')).toMatchObject([{ id: 'a', patch: { name: 'renamed' } }]);
    expect(controller.editingId).toBeNull();
  });

  it('an edit keeps an enable made in the list after the form was opened, and the form shows it', async () => {
    const { gateway, controller } = setUp();
    let stored = { ...job('a'), enabled: true };
    gateway.respond('cron.list', () => ({ jobs: [stored], total: 1, hasMore: false }));
    gateway.respond('cron.update', ({ patch }) => (stored = { ...stored, ...(patch as object) }));
    await controller.load();
    controller.edit(controller.jobs.entries[0]);
    await controller.setEnabled('a', false);
    expect(controller.form.enabled).toBe(false);
    controller.updateForm({ name: 'renamed' });
    expect(await controller.submit()).toBe(true);
    expect(gateway.paramsOf('cron.update')).toEqual([{ id: 'a', patch: { enabled: false } }, { id: 'a', patch: { name: 'renamed' } }]);
    expect(stored).toMatchObject({ name: 'renamed', enabled: false });
  });

  it('a save with nothing changed sends nothing and closes the form', async () => {
    const { gateway, controller } = setUp();
    controller.edit(job('a'));
    expect(await controller.submit()).toBe(true);
    expect([gateway.paramsOf('cron.update'), controller.editingId]).toEqual([[], null]);
  });

  it.each([
    ['run now', (c: CronController) => c.runNow('a'), 'cron.run', { id: 'a', mode: 'force' }],
    ['remove', (c: CronController) => c.remove('a'), 'cron.remove', { id: 'a' }],
    ['disable', (c: CronController) => c.setEnabled('a', false), 'cron.update', { id: 'a', patch: { enabled: false } }],
  ])('%s sends its request', async (_name, act, method, params) => {
    const { gateway, controller } = setUp();
    expect(await act(controller)).toBe(true);
    expect(gateway.paramsOf(method)).toEqual([params]);
  });

  it('a failed action shows its text and still reloads', async () => {
    const { gateway, controller } = setUp();
    gateway.fail('cron.run', refusal('job is running'));
    expect(await controller.runNow('a')).toBe(false);
    expect(controller.error).toBe('job is running');
    expect(gateway.paramsOf('cron.status')).toHaveLength(1);
  });

  it('a missing scope clears the data and names "cron status"; a channel failure alone does not fail the view', async () => {
    const { gateway, controller } = setUp();
    gateway.fail('channels.status', refusal('no channels'));
    await controller.load();
    expect(controller.error).toBeNull();
    gateway.fail('cron.status', missingScopeError());
    await controller.load();
    expect(controller.error).toBe('This connection is missing operator.read, so cron status cannot be loaded yet.');
    expect(controller.jobs.entries).toEqual([]);
  });
});
