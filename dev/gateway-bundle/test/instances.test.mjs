// The instances view's methods: the connected clients' beacons and the ones a
// test seeds, which reach every connection as a "presence" event.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome } from './helpers.mjs';
import { connectClient, startProtocolGateway } from './protocol-helpers.mjs';

const NODE_BEACON = {
  instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: [],
  platform: 'linux', deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 42, reason: 'periodic',
};

describe('instances methods', () => {
  it('lists the connected clients, then the seeded beacons, and announces a seed', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const { client } = await connectClient(gw);
    const before = (await client.request('system-presence')).payload;
    assert.deepEqual(before.map((e) => [e.instanceId, e.mode, e.roles]), [['test-instance', 'webchat', ['operator']]]);

    assert.deepEqual((await gw.control('POST', '/fixtures/instances', { entries: [NODE_BEACON] })).body, { seeded: 'instances' });
    const announced = (await client.event('presence')).payload.presence;
    assert.deepEqual(announced.slice(1), [NODE_BEACON]);
    assert.deepEqual((await client.request('system-presence')).payload, announced);

    for (const bad of [{}, { entries: 'x' }, { entries: [1] }]) {
      assert.equal((await gw.control('POST', '/fixtures/instances', bad)).status, 400, JSON.stringify(bad));
    }
  });

  it('starts with the beacons of its scenario entry, and says so when a fixture is refused', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ gateway: [{ fixtures: { instances: { entries: [NODE_BEACON] }, nowhere: {} } }] });
    const gw = await startProtocolGateway(h);
    const { client } = await connectClient(gw);
    assert.deepEqual((await client.request('system-presence')).payload.slice(1), [NODE_BEACON]);
    await gw.waitFor('stderr', /no fixtures for view "nowhere"/);
  });
});
