import { afterEach, describe, expect, it } from 'vitest';
import { loadDeviceAuthToken, storeDeviceAuthToken } from '../../gateway/device-auth-store';
import { DEVICE_IDENTITY_KEY } from '../../settings/storage-keys';
import { fakeViewApp, gatewayError } from '../../../test/support/views/fake-view-app';
import { CONFIG_HASH_MISSING, NodesController, roleTokensOf } from './controller';

const THIS_DEVICE = 'd'.repeat(64);
const OTHER_DEVICE = 'e'.repeat(64);

function setUp(client = fakeViewApp()) {
  localStorage.setItem(DEVICE_IDENTITY_KEY, JSON.stringify({ version: 1, deviceId: THIS_DEVICE, publicKey: 'k', privateKey: 'p', createdAtMs: 1 }));
  storeDeviceAuthToken(localStorage, { deviceId: THIS_DEVICE, role: 'operator', token: 'old-token', scopes: ['operator.read'], nowMs: 1 });
  client.answer('device.pair.list', { pending: [{ requestId: 'r1' }], paired: [] });
  const controller = new NodesController(client.app, { storage: () => localStorage, nowMs: () => 42 });
  return { client, controller };
}

afterEach(() => localStorage.clear());

describe('NodesController.loadNodes', () => {
  it('a reload asked for while one is in flight shares it', async () => {
    const client = fakeViewApp();
    const held = client.defer('node.list');
    const controller = new NodesController(client.app);
    const first = controller.loadNodes({ quiet: true });
    const second = controller.loadNodes({ quiet: true });
    expect(second).toBe(first);
    held.resolve({ nodes: [{ nodeId: 'n1' }] });
    expect(await second).toBe(true);
    await controller.loadNodes({ quiet: true });
    expect(client.paramsOf('node.list')).toHaveLength(2);
    expect(controller.nodes).toEqual([{ nodeId: 'n1' }]);
  });

  it.each([
    ['a quiet reload keeps the error shown', true, 'earlier failure'],
    ['a loud reload clears it first, then succeeds', false, null],
  ])('%s', async (_name, quiet, shownWhileLoading) => {
    const page = fakeViewApp();
    const held = page.defer('node.list');
    const controller = new NodesController(page.app);
    controller.error = 'earlier failure';
    const load = controller.loadNodes({ quiet });
    expect(controller.error).toBe(shownWhileLoading);
    held.resolve({ nodes: [] });
    await load;
    expect(controller.error).toBeNull();
  });
});

describe('NodesController device actions', () => {
  it.each([
    ['rotate of this browser\'s device stores the new token', THIS_DEVICE, 'new-token'],
    ['rotate of another device leaves the stored token', OTHER_DEVICE, 'old-token'],
  ])('%s', async (_name, deviceId, stored) => {
    const { client, controller } = setUp();
    client.respond('device.token.rotate', (params: Record<string, unknown>) => ({ deviceId: params.deviceId, role: 'operator', token: 'new-token', scopes: ['operator.admin'] }));
    await controller.rotateToken(deviceId, 'operator', ['operator.admin']);
    expect(client.paramsOf('device.token.rotate')).toEqual([{ deviceId, role: 'operator', scopes: ['operator.admin'] }]);
    expect(controller.issuedToken).toEqual({ deviceId, role: 'operator', token: 'new-token' });
    expect(loadDeviceAuthToken(localStorage, THIS_DEVICE, 'operator')?.token).toBe(stored);
    controller.closeIssuedToken();
    expect(controller.issuedToken).toBeNull();
    expect(client.paramsOf('device.pair.list')).toHaveLength(1);
  });

  it.each([
    ['revoke of this browser\'s device deletes its stored token', THIS_DEVICE, null],
    ['revoke of another device leaves it', OTHER_DEVICE, 'old-token'],
  ])('%s', async (_name, deviceId, stored) => {
    const { client, controller } = setUp();
    client.answer('device.token.revoke', { ok: true });
    controller.askRevokeToken(deviceId, 'operator');
    expect(controller.confirmation?.text).toBe(`撤销 ${deviceId} (operator) 的令牌?`);
    await controller.confirmPending();
    expect(client.paramsOf('device.token.revoke')).toEqual([{ deviceId, role: 'operator' }]);
    expect(loadDeviceAuthToken(localStorage, THIS_DEVICE, 'operator')?.token ?? null).toBe(stored);
  });

  it.each([
    ['reject', (c: NodesController) => c.askRejectPairing('r1'), '拒绝此设备配对请求?'],
    ['revoke', (c: NodesController) => c.askRevokeToken(THIS_DEVICE, 'operator'), `撤销 ${THIS_DEVICE} (operator) 的令牌?`],
  ])('a declined %s confirmation sends nothing', (_name, ask, text) => {
    const { client, controller } = setUp();
    ask(controller);
    expect(controller.confirmation?.text).toBe(text);
    controller.cancelPending();
    expect(controller.confirmation).toBeNull();
    expect(client.requests).toEqual([]);
    expect(loadDeviceAuthToken(localStorage, THIS_DEVICE, 'operator')?.token).toBe('old-token');
  });

  it.each([
    ['reject', (c: NodesController) => c.askRejectPairing('r1'), { pending: [], paired: [{ deviceId: THIS_DEVICE }] }],
    ['revoke', (c: NodesController) => c.askRevokeToken(THIS_DEVICE, 'operator'), { pending: [{ requestId: 'r1' }], paired: [] }],
  ])('a %s confirmation ends when the reloaded list no longer holds its subject', async (_name, ask, list) => {
    const { client, controller } = setUp();
    client.answer('device.pair.list', { pending: [{ requestId: 'r1' }], paired: [{ deviceId: THIS_DEVICE }] });
    await controller.loadDevices({ quiet: false });
    ask(controller);
    await controller.loadDevices({ quiet: true });
    expect(controller.confirmation).not.toBeNull();
    client.answer('device.pair.list', list);
    await controller.loadDevices({ quiet: true });
    expect(controller.confirmation).toBeNull();
  });

  it('approve sends the request id; a failed action shows its text and still reloads the list', async () => {
    const { client, controller } = setUp();
    client.answer('device.pair.approve', { ok: true });
    await controller.approvePairing('r1');
    client.fail('device.pair.reject', gatewayError('INVALID_REQUEST', 'unknown requestId'));
    controller.askRejectPairing('r1');
    await controller.confirmPending();
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([
      ['device.pair.approve', { requestId: 'r1' }],
      ['device.pair.list', {}],
      ['device.pair.reject', { requestId: 'r1' }],
      ['device.pair.list', {}],
    ]);
    expect(controller.actionError).toBe('unknown requestId');
  });
});

describe('roleTokensOf', () => {
  it.each([
    ['token summaries', { tokens: [{ role: 'operator', scopes: ['operator.read'] }, { role: 'node', scopes: [], revokedAtMs: 5 }] },
      [{ role: 'operator', scopes: ['operator.read'], revoked: false }, { role: 'node', scopes: [], revoked: true }]],
    ['roles only', { roles: ['operator'], scopes: ['operator.admin'] }, [{ role: 'operator', scopes: ['operator.admin'], revoked: false }]],
    ['nothing', {}, []],
  ])('%s', (_name, device, expected) => {
    expect(roleTokensOf(device)).toEqual(expected);
  });
});

describe('NodesController exec node bindings', () => {
  const raw = JSON.stringify({ gateway: { auth: { token: 'secret' } }, agents: { list: [{ id: 'main' }, { id: 'ops', tools: { exec: { node: 'n2' } } }] } });

  it('saves the changed binding in the stored text with the loaded hash, then reloads', async () => {
    const client = fakeViewApp().answer('config.get', { raw, config: { gateway: { auth: { token: '[REDACTED]' } } }, hash: 'h1' }).answer('config.set', { ok: true });
    const controller = new NodesController(client.app);
    await controller.loadConfig();
    expect(controller.bindings()).toEqual({ defaultNode: null, agents: [{ id: 'main', node: null }, { id: 'ops', node: 'n2' }] });
    controller.setExecBinding(null, 'n1');
    controller.setExecBinding('ops', null);
    await controller.saveBindings();
    const [sent] = client.paramsOf('config.set');
    expect(sent.baseHash).toBe('h1');
    expect(JSON.parse(sent.raw as string)).toEqual({
      gateway: { auth: { token: 'secret' } },
      tools: { exec: { node: 'n1' } },
      agents: { list: [{ id: 'main' }, { id: 'ops', tools: { exec: {} } }] },
    });
    expect(client.paramsOf('config.get')).toHaveLength(2);
  });

  it('without a hash shows the hash text and sends nothing', async () => {
    const client = fakeViewApp().answer('config.get', { raw });
    const controller = new NodesController(client.app);
    await controller.loadConfig();
    controller.setExecBinding(null, 'n1');
    await controller.saveBindings();
    expect([controller.configError, client.paramsOf('config.set')]).toEqual([CONFIG_HASH_MISSING, []]);
  });
});

describe('NodesController refresh', () => {
  it('keeps unsaved exec approvals and bindings, with the hashes they started from, through a refresh of the tab', async () => {
    const stored = { hash: 'c1', approvalsHash: 'a1' };
    const client = fakeViewApp()
      .answer('node.list', { nodes: [{ nodeId: 'n1' }] })
      .answer('device.pair.list', { pending: [], paired: [] })
      .respond('config.get', () => ({ raw: JSON.stringify({ agents: { list: [{ id: 'main' }] }, gen: stored.hash }), hash: stored.hash }))
      .respond('exec.approvals.get', () => ({ hash: stored.approvalsHash, file: { version: 1, agents: {} } }))
      .answer('config.set', { ok: true }).answer('exec.approvals.set', { ok: true });
    const controller = new NodesController(client.app);
    await controller.load();
    controller.setExecBinding('main', 'n1');
    controller.approvals.edit((file) => ({ ...file, defaults: { security: 'deny' } }));
    stored.hash = 'c2';
    stored.approvalsHash = 'a2';
    await controller.load();
    expect([controller.bindings()?.agents, controller.bindingsDirty()]).toEqual([[{ id: 'main', node: 'n1' }], true]);
    expect([controller.approvals.draft?.defaults, controller.approvals.dirty]).toEqual([{ security: 'deny' }, true]);
    await controller.saveBindings();
    await controller.approvals.save();
    expect([client.paramsOf('config.set')[0]?.baseHash, client.paramsOf('exec.approvals.set')[0]?.baseHash]).toEqual(['c1', 'a1']);
  });
});
