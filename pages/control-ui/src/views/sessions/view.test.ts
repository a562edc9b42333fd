import { render } from 'lit';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { SessionsController } from './controller';
import { renderSessions } from './view';

afterEach(() => document.body.replaceChildren());

const sessions = (count: number) => Array.from({ length: count }, (_, i) => ({
  key: `agent:main:s${String(i).padStart(2, '0')}`, updatedAt: 10_000 - i, thinkingLevel: i === 0 ? 'high' : null, fastMode: i === 0 ? false : null,
  compactionCheckpointCount: i === 0 ? 1 : 0,
}));

async function show(count: number, prepare: (controller: SessionsController) => void | Promise<void> = () => {}) {
  const page = fakeViewApp();
  page.answer('sessions.list', { sessions: sessions(count) });
  page.answer('sessions.compaction.list', { checkpoints: [{ checkpointId: 'cp-1', summary: 'before the tools' }] });
  const controller = new SessionsController(page.app);
  await controller.load();
  await prepare(controller);
  const container = document.createElement('div');
  document.body.append(container);
  render(renderSessions(controller), container);
  return { container, controller };
}

describe('the sessions view', () => {
  it('shows 25 rows a page, newest first, with each row\'s overrides', async () => {
    const { container } = await show(30);
    const keys = [...container.querySelectorAll('td[data-key="key"]')].map((td) => td.textContent);
    expect(keys).toHaveLength(25);
    expect(keys[0]).toBe('agent:main:s00');
    expect(container.querySelector('.data-table__page')?.textContent).toBe('1 / 2');
    // The option marked selected (happy-dom's own selectedness lags behind the attribute).
    const chosen = (name: string) => container.querySelector(`tbody tr select[name="${name}"] option[selected]`)?.getAttribute('value');
    expect([chosen('thinkingLevel'), chosen('fastMode'), chosen('verboseLevel')]).toEqual(['high', 'off', '']);
  });

  it('shows a session\'s checkpoints with branch and restore', async () => {
    const { container } = await show(2, (c) => c.toggleCheckpoints('agent:main:s00'));
    const panel = container.querySelector('.sessions__checkpoint-panel')!;
    expect(panel.querySelector('[data-checkpoint="cp-1"]')?.textContent).toContain('before the tools');
    expect([...panel.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Branch', 'Restore']);
  });

  it('asks with the exact text, its line breaks kept', async () => {
    const { container } = await show(3, (c) => {
      c.toggleSelected('agent:main:s01');
      c.requestDelete();
    });
    expect(container.querySelector('.confirmation-text')?.textContent)
      .toBe('Delete 1 session?\n\nThis will delete the session entries and archive their transcripts.');
    expect(container.querySelector('[data-action="delete"]')?.textContent?.trim()).toBe('Delete selected (1)');
  });

  it('says so when no session is left', async () => {
    const { container } = await show(0);
    expect(container.querySelector('.empty-state')?.textContent).toBe('No sessions.');
  });
});

describe('a model typed in a row', () => {
  // The list is asked for again (as after "sessions.changed") with a newer session on top.
  async function typedThenReloaded(listAfter: object[]) {
    const page = fakeViewApp();
    let list: object[] = sessions(3);
    page.respond('sessions.list', () => ({ sessions: list }));
    page.answer('sessions.patch', { ok: true });
    const controller = new SessionsController(page.app);
    await controller.load();
    const container = document.createElement('div');
    document.body.append(container);
    const paint = () => render(renderSessions(controller), container);
    paint();
    const input = container.querySelector<HTMLInputElement>('tr[data-row-key="agent:main:s01"] input[name="model"]')!;
    input.value = 'typed-model';
    input.dispatchEvent(new Event('input'));
    list = listAfter;
    await controller.load();
    paint();
    return { page, controller, container, paint };
  }

  const modelOf = (container: HTMLElement, key: string) => container.querySelector<HTMLInputElement>(`tr[data-row-key="${key}"] input[name="model"]`)?.value;

  it('stays with its session through a reload that moves the rows, and is sent for that session', async () => {
    const { page, container, controller, paint } = await typedThenReloaded([{ key: 'agent:main:new', updatedAt: 20_000 }, ...sessions(3)]);
    expect([modelOf(container, 'agent:main:new'), modelOf(container, 'agent:main:s00'), modelOf(container, 'agent:main:s01')]).toEqual(['', '', 'typed-model']);
    container.querySelector('tr[data-row-key="agent:main:s01"] input[name="model"]')!.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(page.paramsOf('sessions.patch')).toEqual([{ key: 'agent:main:s01', model: 'typed-model' }]));
    await vi.waitFor(() => expect(controller.busy).toBe(false));
    paint();
    expect(container.querySelector('[data-field="dropped-drafts"]')).toBeNull();
  });

  it('is dropped with a word when its session left the list, and sent for no other', async () => {
    const { page, container } = await typedThenReloaded([{ key: 'agent:main:new', updatedAt: 20_000 }, sessions(3)[0], sessions(3)[2]]);
    expect([...container.querySelectorAll<HTMLInputElement>('input[name="model"]')].map((input) => input.value)).toEqual(['', '', '']);
    expect(container.querySelector('[data-field="dropped-drafts"]')?.textContent).toBe(
      'The model typed for agent:main:s01 was not saved: the session is no longer in the list.');
    for (const input of container.querySelectorAll('input[name="model"]')) input.dispatchEvent(new Event('change'));
    expect(page.paramsOf('sessions.patch')).toEqual([]);
  });
});
