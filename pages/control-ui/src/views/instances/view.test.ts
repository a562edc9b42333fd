import { render } from 'lit';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { InstancesController } from './controller';
import { agoText, scopesText } from './presence';
import { instancesActions, renderInstances } from './view';

const GATEWAY_CLIENT = {
  instanceId: 'ui-1', host: 'desk', ip: '127.0.0.1', mode: 'webchat', roles: ['operator'],
  scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.approvals'], platform: 'Linux x86_64', version: 'control-ui', reason: 'connect',
};
const NODE = {
  instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'], platform: 'linux',
  deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 125, reason: 'periodic',
};

afterEach(() => document.body.replaceChildren());

function show(entries: unknown, prepare: (controller: InstancesController) => void = () => {}) {
  const controller = new InstancesController(fakeViewApp().app);
  if (entries !== undefined) controller.setPresence(entries as unknown[]);
  prepare(controller);
  const container = document.createElement('div');
  document.body.append(container);
  render(renderInstances(controller, instancesActions(controller)), container);
  const rows = [...container.querySelectorAll('tbody tr')].map((row) =>
    Object.fromEntries([...row.querySelectorAll('td')].map((cell) => [cell.dataset.key, cell.textContent!.trim()])));
  return { container, controller, rows, text: container.textContent!.replace(/\s+/g, ' ').trim() };
}

describe('the instances view', () => {
  it('lists every beacon with its members', () => {
    const { rows } = show([GATEWAY_CLIENT, 'not an entry', NODE]);
    expect(rows).toEqual([
      { host: 'desk', address: '127.0.0.1', mode: 'webchat', roles: 'operator', scopes: '4 scopes', platform: 'Linux x86_64', deviceFamily: '', model: '', version: 'control-ui', lastInput: '', reason: 'connect' },
      { host: 'build-box', address: '10.0.0.8', mode: 'node', roles: 'node', scopes: 'node.exec', platform: 'linux', deviceFamily: 'Linux', model: 'x86_64', version: '2.3.1', lastInput: '2m ago', reason: 'periodic' },
    ]);
  });

  it.each([
    ['an empty list', [], '暂无实例。'],
    ['a non-list', { presence: 'x' }, '无存在数据。'],
    ['a list of nothing usable', [1, null], '暂无实例。'],
  ])('shows %s as its empty state', (_name, entries, text) => {
    const { container } = show(entries);
    expect(container.querySelector('.empty-state')?.textContent).toBe(text);
    expect(container.querySelector('table')).toBeNull();
  });

  it('shows nothing but its toolbar before the first list', () => {
    const { container } = show(undefined);
    expect([container.querySelector('.empty-state'), container.querySelector('table')]).toEqual([null, null]);
  });

  it('hides hosts and addresses on request, in the table and in its order', () => {
    const { rows } = show([GATEWAY_CLIENT, NODE], (c) => {
      c.toggleHostsHidden();
      c.setTable({ ...c.table, sort: { key: 'host', direction: 'asc' } });
    });
    expect(rows.map((row) => [row.host, row.address, row.mode])).toEqual([['••••••', '••••••', 'webchat'], ['••••••', '••••••', 'node']]);
  });

  it('shows its error in a danger callout above the list it still has', () => {
    const { container } = show([NODE], (c) => { c.error = 'gateway closed (1006): '; });
    expect(container.querySelector('.callout--danger')?.textContent).toBe('gateway closed (1006): ');
    expect(container.querySelectorAll('tbody tr')).toHaveLength(1);
  });

  it('hands its controls to the controller', () => {
    const { container, controller } = show([GATEWAY_CLIENT, NODE]);
    const load = vi.spyOn(controller, 'load').mockResolvedValue(true);
    container.querySelector<HTMLButtonElement>('[data-action=refresh]')!.click();
    container.querySelector<HTMLInputElement>('[data-action=hide-hosts]')!.dispatchEvent(new Event('change'));
    container.querySelector<HTMLButtonElement>('th[data-key=version] button')!.click();
    expect([load.mock.calls.length, controller.hostsHidden, controller.table.sort]).toEqual([1, true, { key: 'version', direction: 'asc' }]);
  });
});

describe('presence texts', () => {
  it.each([
    [[], ''], [['a'], 'a'], [['a', 'b', 'c'], 'a, b, c'], [['a', 'b', 'c', 'd'], '4 scopes'],
  ])('scopes %j read %j', (scopes, text) => expect(scopesText(scopes)).toBe(text));

  it.each([
    [null, ''], [0, '0s ago'], [59.9, '59s ago'], [60, '1m ago'], [3599, '59m ago'], [3600, '1h ago'], [86400 * 3, '3d ago'], [86400 * 12_345, '12,345d ago'],
  ])('last input %j reads %j', (seconds, text) => expect(agoText(seconds)).toBe(text));
});
