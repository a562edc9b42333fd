import { describe, expect, it, vi } from 'vitest';
import { GatewayRequestError } from '../../gateway/errors';
import { fakeViewApp, missingScopeError, type Deferred } from '../../../test/support/views/fake-view-app';
import { BRANCH_CONFIRMATION_TEXT, RESTORE_CONFIRMATION_TEXT, SessionsController, deleteConfirmationText } from './controller';

const refusal = (message: string) => new GatewayRequestError({ code: 'INVALID_REQUEST', message });

function setUp(keys = ['a', 'b', 'c']) {
  let store = keys.map((key, i) => ({ key, updatedAt: 100 - i }));
  const jumps: string[] = [];
  const page = fakeViewApp({
    setSessionKey: (key: string) => jumps.push(`session ${key}`),
    setTab: (tab: string) => jumps.push(`tab ${tab}`),
  });
  page.respond('sessions.list', () => ({ sessions: store }));
  page.respond('sessions.delete', ({ key }) => {
    if (key === 'b') throw refusal('session is locked');
    store = store.filter((s) => s.key !== key);
    return { ok: true };
  });
  page.answer('sessions.patch', { ok: true });
  page.answer('sessions.compaction.list', { checkpoints: [{ checkpointId: 'cp-1', createdAt: 5, summary: 'before' }] });
  page.answer('sessions.compaction.branch', { ok: true, key: 'a:branch-1' });
  page.answer('sessions.compaction.restore', { ok: true });
  return { page, gateway: page, controller: new SessionsController(page.app), jumps };
}

describe('SessionsController', () => {
  it('loads with the default filters and again when a filter changes', async () => {
    const { gateway, controller } = setUp();
    await controller.load();
    await controller.setFilters({ activeMinutes: '30', includeGlobal: false });
    expect(gateway.paramsOf('sessions.list')).toEqual([
      { includeGlobal: true, includeUnknown: false, limit: 120 },
      { includeGlobal: false, includeUnknown: false, activeMinutes: 30, limit: 120 },
    ]);
    expect(controller.page().rows.map((r) => r.key)).toEqual(['a', 'b', 'c']);
  });

  it('sends the filters changed while a load runs as soon as it ends, and shows that answer', async () => {
    const { gateway, controller } = setUp();
    const answers: Deferred[] = [];
    gateway.respond('sessions.list', () => new Promise((resolve, reject) => { answers.push({ resolve, reject }); }));
    const running = controller.load();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    void controller.setFilters({ limit: '5' });
    void controller.setFilters({ limit: '2' });
    answers[0].resolve({ sessions: [{ key: 'old filters' }] });
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    // A failure of the older filters counts no more than their answer.
    void controller.setFilters({ includeGlobal: false });
    answers[1].reject(refusal('gateway busy'));
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    answers[2].resolve({ sessions: [{ key: 'latest filters' }] });
    expect(await running).toBe(true);
    expect(gateway.paramsOf('sessions.list').map(({ limit, includeGlobal }) => [limit, includeGlobal])).toEqual([[120, true], [2, true], [2, false]]);
    expect([controller.sessions?.map((s) => s.key), controller.error, controller.loading]).toEqual([['latest filters'], null, false]);
  });

  it.each([
    [1, 'Delete 1 session?\n\nThis will delete the session entries and archive their transcripts.'],
    [3, 'Delete 3 sessions?\n\nThis will delete the session entries and archive their transcripts.'],
  ])('asks before deleting %i', (count, text) => {
    expect(deleteConfirmationText(count)).toBe(text);
  });

  it('deletes the selected one at a time, keeps going past a failure and joins the failures', async () => {
    const { gateway, controller } = setUp(['a', 'b', 'c', 'd']);
    await controller.load();
    for (const key of ['a', 'b', 'd']) controller.toggleSelected(key);
    controller.requestDelete();
    expect(controller.confirmation?.text).toBe(deleteConfirmationText(3));
    await controller.confirm();
    expect(gateway.paramsOf('sessions.delete')).toEqual([
      { key: 'a', deleteTranscript: true },
      { key: 'b', deleteTranscript: true },
      { key: 'd', deleteTranscript: true },
    ]);
    expect(controller.error).toBe('b: session is locked');
    expect(controller.page().rows.map((r) => r.key)).toEqual(['b', 'c']);
    expect([...controller.selected]).toEqual(['b']);
  });

  it('joins several failures with "; "', async () => {
    const { gateway, controller } = setUp();
    gateway.respond('sessions.delete', ({ key }) => {
      throw refusal(`no ${String(key)}`);
    });
    await controller.load();
    controller.togglePageSelected();
    controller.requestDelete();
    await controller.confirm();
    expect(controller.error).toBe('a: no a; b: no b; c: no c');
  });

  it.each([
    ['delete', (c: SessionsController) => { c.toggleSelected('a'); c.requestDelete(); }, 'sessions.delete'],
    ['branch', (c: SessionsController) => c.requestBranch('a', 'cp-1'), 'sessions.compaction.branch'],
    ['restore', (c: SessionsController) => c.requestRestore('a', 'cp-1'), 'sessions.compaction.restore'],
  ])('a declined %s confirmation sends nothing', async (_name, ask, method) => {
    const { gateway, controller } = setUp();
    await controller.load();
    ask(controller);
    expect(controller.confirmation).not.toBeNull();
    controller.cancelConfirmation();
    await controller.confirm();
    expect(gateway.paramsOf(method)).toEqual([]);
    expect(controller.confirmation).toBeNull();
  });

  it.each([
    ['delete', (c: SessionsController) => { c.toggleSelected('a'); c.requestDelete(); }, 'sessions.delete'],
    ['branch', (c: SessionsController) => c.requestBranch('a', 'cp-1'), 'sessions.compaction.branch'],
    ['restore', (c: SessionsController) => c.requestRestore('a', 'cp-1'), 'sessions.compaction.restore'],
  ])('a %s confirmation ends when the reloaded list no longer holds its session', async (_name, ask, method) => {
    const { gateway, controller } = setUp();
    await controller.load();
    ask(controller);
    gateway.answer('sessions.list', { sessions: [{ key: 'b' }] });
    await controller.load();
    expect(controller.confirmation).toBeNull();
    await controller.confirm();
    expect(gateway.paramsOf(method)).toEqual([]);
  });

  it.each([
    ['branch', (c: SessionsController) => c.requestBranch('a', 'cp-1'), BRANCH_CONFIRMATION_TEXT, 'sessions.compaction.branch'],
    ['restore', (c: SessionsController) => c.requestRestore('a', 'cp-1'), RESTORE_CONFIRMATION_TEXT, 'sessions.compaction.restore'],
  ])('a confirmed %s sends key and checkpoint, then reloads', async (_name, ask, text, method) => {
    const { gateway, controller } = setUp();
    await controller.load();
    ask(controller);
    expect(controller.confirmation?.text).toBe(text);
    await controller.confirm();
    expect(gateway.paramsOf(method)).toEqual([{ key: 'a', checkpointId: 'cp-1' }]);
    expect(gateway.requests.at(-1)?.method).toBe('sessions.list');
  });

  it('shows a session\'s checkpoints and hides them on a second click', async () => {
    const { gateway, controller } = setUp();
    await controller.toggleCheckpoints('a');
    expect(gateway.paramsOf('sessions.compaction.list')).toEqual([{ key: 'a' }]);
    expect(controller.checkpoints).toMatchObject({ key: 'a', loading: false, entries: [{ checkpointId: 'cp-1', summary: 'before' }] });
    await controller.toggleCheckpoints('a');
    expect(controller.checkpoints).toBeNull();
  });

  it('patches one override and reloads', async () => {
    const { gateway, controller } = setUp();
    await controller.patch('a', 'thinkingLevel', 'high');
    await controller.patch('a', 'model', null);
    expect(gateway.paramsOf('sessions.patch')).toEqual([{ key: 'a', thinkingLevel: 'high' }, { key: 'a', model: null }]);
    expect(gateway.paramsOf('sessions.list')).toHaveLength(2);
  });

  it('jumps to the chat of a session', () => {
    const { controller, jumps } = setUp();
    controller.openChat('agent:main:x');
    expect(jumps).toEqual(['session agent:main:x', 'tab chat']);
  });

  it('shows a failed load as its text and a failed subscribe as given', async () => {
    const { gateway, controller } = setUp();
    gateway.fail('sessions.list', missingScopeError());
    await controller.load();
    expect(controller.error).toBe('missing scope: operator.read');
    controller.showError('subscribe failed');
    expect(controller.subscribeError).toBe('subscribe failed');
  });

  it('loads nothing without a client', async () => {
    const { page, controller } = setUp();
    page.disconnect();
    expect(await controller.load()).toBe(false);
    expect(page.requests).toEqual([]);
  });
});
