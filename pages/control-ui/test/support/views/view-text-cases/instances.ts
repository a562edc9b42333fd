// The instances view: a paged list, its empty states and a missing scope.
import { missingScopeText } from '../../../../src/gateway/errors';
import { fakeViewApp, missingScopeError } from '../fake-view-app';
import { InstancesController } from '../../../../src/views/instances/controller';
import { instancesActions, NO_INSTANCES, NO_PRESENCE_DATA, renderInstances } from '../../../../src/views/instances/view';
import type { BuiltView, ViewTextCase } from './cases';

const BEACONS = [
  {
    instanceId: 'ui-1', host: 'desk', ip: '127.0.0.1', mode: 'webchat', roles: ['operator'],
    scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.approvals'], platform: 'Linux x86_64', version: 'control-ui', reason: 'connect',
  },
  {
    instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'], platform: 'linux',
    deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 7300, reason: 'periodic',
  },
];

const GATEWAY_CLOSED = 'gateway closed (1006): ';

function instancesView(entries: unknown, prepare: (controller: InstancesController, page: ReturnType<typeof fakeViewApp>) => Promise<unknown> | void = () => {}) {
  return async (): Promise<BuiltView> => {
    const page = fakeViewApp();
    const controller = new InstancesController(page.app);
    if (entries !== undefined) controller.setPresence(entries as unknown[]);
    await prepare(controller, page);
    return { render: () => renderInstances(controller, instancesActions(controller)), data: [entries, GATEWAY_CLOSED] };
  };
}

export const INSTANCES_CASES: ViewTextCase[] = [
  {
    name: 'instances: a list over two pages with a gateway error',
    build: instancesView(BEACONS, (controller) => {
      controller.setTable({ sort: { key: 'host', direction: 'asc' }, page: 0, pageSize: 1 });
      controller.error = GATEWAY_CLOSED;
    }),
  },
  { name: 'instances: an empty list while loading', build: instancesView([], (controller) => { controller.loading = true; }), quoted: [NO_INSTANCES] },
  { name: 'instances: a non-list', build: instancesView({ presence: 'x' }), quoted: [NO_PRESENCE_DATA] },
  {
    name: 'instances: a connection without operator.read',
    build: instancesView(undefined, async (controller, page) => {
      page.fail('system-presence', missingScopeError());
      await controller.load();
    }),
    quoted: [missingScopeText('instance presence')],
  },
];
