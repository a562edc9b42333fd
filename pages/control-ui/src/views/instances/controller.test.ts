import { describe, expect, it } from 'vitest';
import { fakeViewApp, missingScopeError } from '../../../test/support/views/fake-view-app';
import { InstancesController } from './controller';

const BEACONS = [{ instanceId: 'a', host: 'gw' }, { instanceId: 'b', host: 'node' }];
const MISSING_SCOPE_TEXT = 'This connection is missing operator.read, so instance presence cannot be loaded yet.';

function setUp() {
  const page = fakeViewApp();
  return { page, controller: new InstancesController(page.app) };
}

describe('the instances controller', () => {
  it.each([
    { name: 'a list', answer: { value: BEACONS }, entries: BEACONS, loaded: true, error: null, ran: true },
    { name: 'a non-list answer, kept as it came', answer: { value: { not: 'a list' } }, entries: { not: 'a list' }, loaded: true, error: null, ran: true },
    { name: 'a missing scope: data cleared, subject named', answer: { error: missingScopeError() }, entries: null, loaded: false, error: MISSING_SCOPE_TEXT, ran: false },
    { name: 'another error: its text, the earlier list kept', answer: { error: new Error('gateway closed (1006): ') }, entries: [{ host: 'old' }], loaded: true, error: 'gateway closed (1006): ', ran: false },
  ])('a load that gets $name', async ({ answer, entries, loaded, error, ran }) => {
    const { page, controller } = setUp();
    controller.setPresence([{ host: 'old' }]);
    if ('value' in answer) page.answer('system-presence', answer.value);
    else page.fail('system-presence', answer.error);
    expect(await controller.load()).toBe(ran);
    expect(page.requests).toEqual([{ method: 'system-presence', params: {} }]);
    expect({ entries: controller.entries, loaded: controller.loaded, error: controller.error, loading: controller.loading })
      .toEqual({ entries, loaded, error, loading: false });
  });

  it('sends nothing without a client (not connected)', async () => {
    const { page, controller } = setUp();
    page.disconnect();
    expect(await controller.load()).toBe(false);
    expect([page.requests, controller.loaded, controller.loading]).toEqual([[], false, false]);
  });

  it('skips a load while its own load runs, and marks the loading meanwhile', async () => {
    const { page, controller } = setUp();
    const answer = page.defer('system-presence');
    const first = controller.load();
    expect(controller.loading).toBe(true);
    expect(await controller.load()).toBe(false);
    answer.resolve(BEACONS);
    expect(await first).toBe(true);
    expect([page.requests.length, controller.entries, controller.loading]).toEqual([1, BEACONS, false]);
  });

  it('takes a presence list from the hello or an event and clears the error', async () => {
    const { page, controller } = setUp();
    page.fail('system-presence', missingScopeError());
    await controller.load();
    controller.setPresence(BEACONS);
    expect([controller.entries, controller.loaded, controller.error]).toEqual([BEACONS, true, null]);
  });

  it('keeps the host toggle and the table across loads, each change rendered', async () => {
    const { page, controller } = setUp();
    page.answer('system-presence', BEACONS);
    const before = page.updates;
    controller.toggleHostsHidden();
    controller.setTable({ sort: { key: 'host', direction: 'desc' }, page: 1, pageSize: 25 });
    await controller.load();
    expect([controller.hostsHidden, controller.table.sort, controller.table.page]).toEqual([true, { key: 'host', direction: 'desc' }, 1]);
    expect(page.updates).toBeGreaterThanOrEqual(before + 2);
  });
});
