import { render } from 'lit';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { CronController } from './controller';
import { renderCron } from './view';

afterEach(() => document.body.replaceChildren());

function show(prepare: (controller: CronController) => void | Promise<unknown> = () => {}) {
  const page = fakeViewApp({ tab: 'cron' });
  return (async () => {
    const controller = new CronController(page.app);
    await prepare(controller);
    const container = document.createElement('div');
    document.body.append(container);
    render(renderCron(controller), container);
    return container;
  })();
}

describe('the scheduled jobs view', () => {
  it('shows each problem beside its field', async () => {
    const container = await show((c) => {
      c.updateForm({ scheduleKind: 'cron', cronExpr: '* *' });
      return c.submit();
    });
    const errors = Object.fromEntries([...container.querySelectorAll('.field__error')]
      .map((e) => [(e.closest('[data-field]') as HTMLElement).dataset.field, e.textContent]));
    expect(errors).toEqual({ name: 'Name is required.', cronExpr: 'A cron expression has 5 or 6 fields.', payloadText: 'Text is required.' });
  });

  it.each([
    ['a system event offers no delivery', { payloadKind: 'systemEvent' as const, deliver: true }, []],
    ['an agent turn offers delivery', { payloadKind: 'agentTurn' as const, deliver: false }, ['timeoutSeconds']],
    ['with delivery on, its channel and recipient', { payloadKind: 'agentTurn' as const, deliver: true }, ['timeoutSeconds', 'deliveryChannel', 'deliveryTo']],
  ])('%s', async (_name, change, fields) => {
    const container = await show((c) => c.updateForm(change));
    const shown = ['timeoutSeconds', 'deliveryChannel', 'deliveryTo'].filter((f) => container.querySelector(`[data-field="${f}"]`));
    expect(shown).toEqual(fields);
    expect(container.querySelector('input[name="deliver"]') !== null).toBe(change.payloadKind === 'agentTurn');
  });

  it('offers the next page only while there is one', async () => {
    const job = { id: 'a', name: 'A', schedule: { kind: 'every', everyMs: 60_000 }, state: { nextRunAtMs: null } };
    const withMore = await show((c) => { c.jobs = { entries: [job], total: 2, nextOffset: 1 }; });
    expect(withMore.querySelector('[data-action="more-jobs"]')).not.toBeNull();
    expect(withMore.querySelector('tr[data-job-id="a"]')?.textContent).toContain('every 1m 0s');
    const atEnd = await show((c) => { c.jobs = { entries: [job], total: 1, nextOffset: null }; });
    expect(atEnd.querySelector('[data-action="more-jobs"]')).toBeNull();
  });
});
