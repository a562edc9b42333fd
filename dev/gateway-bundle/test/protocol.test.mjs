// The WebSocket protocol as the control UI relies on it: the challenge, the
// checks of a connect (device signature, nonce, signing time, credentials,
// origin) with their detail codes, the hello, per-connection sequence
// numbers, injected events and gaps, approvals, shutdown and the control API.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { TOKEN, freePort, makeHome, startGateway } from './helpers.mjs';
import {
  connectClient, connectParams, makeDevice, openClient, startProtocolGateway,
} from './protocol-helpers.mjs';

const detailCode = (response) => response.error?.details?.code;

// One gateway per core at a time: all at once, a loaded 2-core machine spends
// the file's time limit on process starts.
describe('WebSocket protocol', { concurrency: os.availableParallelism() }, () => {
  it('challenges at once, late or never, and asks for the nonce only once it went out', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const device = makeDevice();

    // At once: the connect must carry that nonce.
    const first = openClient(gw.wsUrl);
    const nonce = await first.challenge();
    assert.match(nonce, /^[0-9a-f-]{36}$/);
    const noNonce = await first.request('connect', connectParams({ device, auth: { token: TOKEN } }));
    assert.equal(detailCode(noNonce), 'DEVICE_AUTH_NONCE_REQUIRED');
    const wrongNonce = await first.request('connect', connectParams({ device, nonce: 'other', auth: { token: TOKEN } }));
    assert.equal(detailCode(wrongNonce), 'DEVICE_AUTH_NONCE_MISMATCH');
    const signed = await first.request('connect', connectParams({ device, nonce, auth: { token: TOKEN } }));
    assert.equal(signed.ok, true, JSON.stringify(signed.error));

    // Never, or later than the connect: an empty nonce is fine and no
    // challenge follows the connect.
    for (const challenge of ['never', 60000]) {
      assert.equal((await gw.control('PUT', '/scenario', { challenge })).status, 200);
      const client = openClient(gw.wsUrl);
      await client.opened;
      const hello = await client.request('connect', connectParams({ device, auth: { token: TOKEN } }));
      assert.equal(hello.ok, true, `${challenge}: ${JSON.stringify(hello.error)}`);
      assert.deepEqual(client.frames().filter((f) => f.event === 'connect.challenge'), [], String(challenge));
    }

    // A short delay: the challenge arrives after the open, and its nonce counts.
    await gw.control('PUT', '/scenario', { challenge: 100 });
    const late = openClient(gw.wsUrl);
    const lateNonce = await late.challenge();
    const lateHello = await late.request('connect', connectParams({ device, nonce: lateNonce, auth: { token: TOKEN } }));
    assert.equal(lateHello.ok, true);
  });

  it('verifies the device block: id, key, signature over the v2 text, signing time', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const device = makeDevice();
    const other = makeDevice();
    const cases = [
      { name: 'valid', params: (nonce) => connectParams({ device, nonce, auth: { token: TOKEN } }), code: undefined },
      { name: 'id of another key', params: (nonce) => connectParams({ device: { ...device, id: other.id }, nonce, auth: { token: TOKEN } }), code: 'DEVICE_AUTH_DEVICE_ID_MISMATCH' },
      { name: 'short public key', params: (nonce) => connectParams({ device: { ...device, publicKey: device.publicKey.slice(0, 40) }, nonce, auth: { token: TOKEN } }), code: 'DEVICE_AUTH_PUBLIC_KEY_INVALID' },
      { name: 'signed by another key', params: (nonce) => connectParams({ device: { ...device, sign: other.sign }, nonce, auth: { token: TOKEN } }), code: 'DEVICE_AUTH_SIGNATURE_INVALID' },
      { name: 'signed over another token', params: (nonce) => connectParams({ device, nonce, auth: { token: TOKEN }, sign: { token: 'x' } }), code: 'DEVICE_AUTH_SIGNATURE_INVALID' },
      { name: 'signed over other scopes', params: (nonce) => connectParams({ device, nonce, auth: { token: TOKEN }, sign: { scopes: 'operator.read' } }), code: 'DEVICE_AUTH_SIGNATURE_INVALID' },
      { name: 'signed eleven minutes ago', params: (nonce) => connectParams({ device, nonce, auth: { token: TOKEN }, signedAt: Date.now() - 11 * 60000 }), code: 'DEVICE_AUTH_SIGNATURE_EXPIRED' },
    ];
    for (const c of cases) {
      const client = openClient(gw.wsUrl);
      const response = await client.request('connect', c.params(await client.challenge()));
      assert.equal(detailCode(response), c.code, c.name);
      client.close();
    }
  });

  it('sends the hello with its snapshot and a device token that later stands in for the shared token', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const device = makeDevice();
    const { response } = await connectClient(gw, { device });
    const hello = response.payload;
    assert.equal(hello.protocol, 3);
    assert.equal(hello.server.version, '0.1.0-stand-in');
    assert.ok(hello.features.methods.includes('sessions.subscribe'));
    assert.deepEqual(hello.snapshot.sessionDefaults, { defaultAgentId: 'main', mainKey: 'main', mainSessionKey: 'agent:main:main' });
    assert.equal(hello.snapshot.authMode, 'token');
    assert.equal(hello.snapshot.presence.length, 1);
    assert.equal(hello.auth.role, 'operator');
    assert.match(hello.auth.deviceToken, /^[A-Za-z0-9_-]{32}$/);

    // The device token alone (token and deviceToken, as the UI sends it
    // without an explicit token) connects, also after a restart.
    const deviceToken = hello.auth.deviceToken;
    await gw.stop();
    const again = await startProtocolGateway(h);
    const second = await connectClient(again, { device, auth: { token: deviceToken, deviceToken } });
    assert.equal(second.response.ok, true, JSON.stringify(second.response.error));
    assert.equal(second.response.payload.auth.deviceToken, deviceToken);

    // Without a device block there is no device token.
    const plain = await connectClient(again, {});
    assert.equal(plain.response.payload.auth, undefined);
  });

  it('answers each credential with its detail code and retry hints', async (t) => {
    const h = makeHome(t);
    h.writeConfig({ gateway: { mode: 'local', auth: { password: 'pw' } } });
    const gw = await startProtocolGateway(h);
    const paired = makeDevice();
    const pairedToken = (await connectClient(gw, { device: paired })).response.payload.auth.deviceToken;
    const fresh = makeDevice();
    const cases = [
      { name: 'nothing', device: fresh, auth: null, code: 'AUTH_TOKEN_MISSING' },
      { name: 'wrong token, no device token stored', device: fresh, auth: { token: 'wrong' }, code: 'AUTH_TOKEN_MISMATCH', details: { canRetryWithDeviceToken: false, recommendedNextStep: 'update_auth_credentials' } },
      { name: 'wrong token, device token stored', device: paired, auth: { token: 'wrong' }, code: 'AUTH_TOKEN_MISMATCH', details: { canRetryWithDeviceToken: true, recommendedNextStep: 'retry_with_device_token' } },
      { name: 'wrong token with the right device token', device: paired, auth: { token: 'wrong', deviceToken: pairedToken }, code: undefined },
      { name: 'wrong token with a wrong device token', device: paired, auth: { token: 'wrong', deviceToken: 'stale' }, code: 'AUTH_DEVICE_TOKEN_MISMATCH' },
      { name: 'right password', device: fresh, auth: { password: 'pw' }, code: undefined },
      { name: 'wrong password', device: fresh, auth: { password: 'nope' }, code: 'AUTH_PASSWORD_MISMATCH' },
      { name: 'shared token without a device', device: null, auth: { token: TOKEN }, code: undefined },
    ];
    for (const c of cases) {
      const { client, response } = await connectClient(gw, { device: c.device, auth: c.auth });
      assert.equal(detailCode(response), c.code, c.name);
      for (const [key, value] of Object.entries(c.details ?? {})) assert.equal(response.error.details[key], value, `${c.name}: ${key}`);
      client.close();
    }
  });

  it('lets pages connect from loopback or its own origin only', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const cases = [
      { origin: `http://127.0.0.1:${gw.port}`, code: undefined },
      { origin: 'http://localhost:5173', code: undefined },
      { origin: 'https://example.invalid', code: 'CONTROL_UI_ORIGIN_NOT_ALLOWED' },
    ];
    for (const c of cases) {
      const { client, response } = await connectClient(gw, { origin: c.origin });
      assert.equal(detailCode(response), c.code, c.origin);
      client.close();
    }
  });

  it('takes scripted failures one per connect and can require a device', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const scenario = {
      connectFailures: [{ code: 'PAIRING_REQUIRED', details: { requestId: 'r1' } }, { code: 'AUTH_RATE_LIMITED', message: 'slow down' }],
      requireDevice: true,
    };
    assert.equal((await gw.control('PUT', '/scenario', scenario)).status, 200);
    const expected = [
      { code: 'PAIRING_REQUIRED', message: 'pairing required', requestId: 'r1' },
      { code: 'AUTH_RATE_LIMITED', message: 'slow down' },
      { code: 'CONTROL_UI_DEVICE_IDENTITY_REQUIRED', message: 'device identity required' },
    ];
    for (const e of expected) {
      const { client, response } = await connectClient(gw);
      assert.equal(response.ok, false);
      assert.equal(response.error.message, e.message);
      assert.equal(detailCode(response), e.code);
      if (e.requestId) assert.equal(response.error.details.requestId, e.requestId);
      client.close();
    }
    assert.equal((await connectClient(gw, { device: makeDevice() })).response.ok, true);
    const bad = await gw.control('PUT', '/scenario', { challenge: 'soon' });
    assert.equal(bad.status, 400);
    assert.match(bad.body.error, /challenge/);
    assert.equal((await gw.control('PUT', '/scenario', { typo: 1 })).status, 400);
  });

  it('numbers events per connection, skips numbers on request and records requests', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const early = (await connectClient(gw)).client;
    await gw.control('POST', '/events', { event: 'tick', payload: { ts: 1 } });
    const late = (await connectClient(gw)).client;
    const { body } = await gw.control('POST', '/events', { event: 'presence', payload: { presence: [] }, gap: 1 });
    assert.deepEqual(body.delivered.map((d) => d.seq).sort(), [2, 3]);
    assert.deepEqual([(await early.event('tick')).seq, (await early.event('presence')).seq], [1, 3]);
    assert.equal((await late.event('presence')).seq, 2);

    // Requests: before the hello refused, unknown methods refused, scripted
    // answers in place of the built-in ones, everything recorded.
    const fresh = openClient(gw.wsUrl);
    await fresh.challenge();
    assert.equal((await fresh.request('health')).error.message, 'first request must be connect');
    assert.equal((await early.request('no.such.method')).error.message, 'unknown method: no.such.method');
    assert.equal((await early.request('health')).payload.ok, true);
    await gw.control('PUT', '/scenario', { responses: { health: { error: { code: 'UNAVAILABLE', message: 'down', details: { code: 'X' } } } } });
    assert.deepEqual((await early.request('health')).error, { code: 'UNAVAILABLE', message: 'down', details: { code: 'X' } });
    const { requests } = (await gw.control('GET', '/requests')).body;
    assert.deepEqual(requests.map((r) => r.method), ['connect', 'connect', 'health', 'no.such.method', 'health', 'health']);
    assert.equal((await gw.control('DELETE', '/requests')).body.requests.length, 0);
  });

  it('calls a method as another client through the control API: the answer, its events, no recorded request', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const { client } = await connectClient(gw);
    await gw.control('POST', '/fixtures/cron', { jobs: [{ id: 'j', name: 'J', schedule: { kind: 'every', everyMs: 90_000 }, payload: { kind: 'systemEvent', text: 't' } }] });
    await gw.control('DELETE', '/requests');
    const updated = await gw.control('POST', '/call/cron.update', { id: 'j', patch: { enabled: false } });
    assert.deepEqual([updated.status, updated.body.result.enabled], [200, false]);
    assert.equal((await client.event('cron')).payload.action, 'updated');
    assert.deepEqual((await gw.control('POST', '/call/cron.list', {})).body.result.jobs.map((j) => [j.id, j.enabled]), [['j', false]]);
    assert.deepEqual([(await gw.control('POST', '/call/cron.update', { id: 'nope', patch: {} })).status, (await gw.control('POST', '/call/no.such', {})).status], [400, 400]);
    assert.deepEqual((await gw.control('GET', '/requests')).body.requests, []);
  });

  it('keeps injected approvals until one operator resolves them, then tells everyone', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const a = (await connectClient(gw)).client;
    const b = (await connectClient(gw)).client;
    const now = Date.now();
    await gw.control('POST', '/events', { event: 'exec.approval.requested', payload: { id: 'ap1', request: { command: 'ls' }, createdAtMs: now, expiresAtMs: now + 60000 } });
    assert.equal((await gw.control('GET', '/state')).body.approvals.length, 1);
    assert.equal((await a.request('plugin.approval.resolve', { id: 'ap1', decision: 'deny' })).error.message, 'unknown approval id: ap1');
    assert.equal((await a.request('exec.approval.resolve', { id: 'ap1', decision: 'maybe' })).error.message, 'invalid decision: maybe');
    assert.equal((await a.request('exec.approval.resolve', { id: 'ap1', decision: 'allow-once' })).ok, true);
    for (const client of [a, b]) assert.deepEqual((await client.event('exec.approval.resolved')).payload.decision, 'allow-once');
    assert.equal((await b.request('exec.approval.resolve', { id: 'ap1', decision: 'deny' })).ok, false);
  });

  it('tells an operator that connects later of the approvals still waiting, those of its scenario included', async (t) => {
    const h = makeHome(t);
    const now = Date.now();
    const waiting = { id: 'ap-start', request: { command: 'make' }, createdAtMs: now, expiresAtMs: now + 60000 };
    h.writeScenarios({ gateway: [{ approvals: [{ kind: 'exec', payload: waiting }, { kind: 'nope', payload: {} }] }] });
    const gw = await startProtocolGateway(h);
    const early = (await connectClient(gw)).client;
    assert.deepEqual((await early.event('exec.approval.requested')).payload, waiting);
    const later = { id: 'ap-later', request: { title: 'Read mail' }, createdAtMs: now, expiresAtMs: now + 60000 };
    await gw.control('POST', '/events', { event: 'plugin.approval.requested', payload: later });
    assert.equal((await early.request('exec.approval.resolve', { id: 'ap-start', decision: 'deny' })).ok, true);
    const late = (await connectClient(gw)).client;
    assert.deepEqual((await late.event('plugin.approval.requested')).payload, later);
    assert.equal(late.frames().filter((f) => f.event === 'exec.approval.requested').length, 0);
    assert.match(gw.out.stderr, /approval refused: \{"kind":"nope"/);
  });

  it('sends "shutdown" and closes with 1012, from the control API and on SIGTERM; closes with a code or drops the link when asked', async (t) => {
    const h = makeHome(t);
    const gw = await startProtocolGateway(h);
    const first = (await connectClient(gw)).client;
    await gw.control('POST', '/shutdown', { reason: 'update', restartExpectedMs: 1500 });
    assert.deepEqual((await first.event('shutdown')).payload, { reason: 'update', restartExpectedMs: 1500 });
    assert.deepEqual(await first.closed, { code: 1012, reason: 'service restart' });

    const second = (await connectClient(gw)).client;
    await gw.control('POST', '/close', { code: 4001, reason: 'bye' });
    assert.deepEqual(await second.closed, { code: 4001, reason: 'bye' });

    const dropped = (await connectClient(gw)).client;
    await gw.control('POST', '/close', { code: 1006 });
    assert.equal((await dropped.closed).code, 1006);

    const third = (await connectClient(gw)).client;
    gw.child.kill('SIGTERM');
    assert.deepEqual((await third.event('shutdown')).payload, { reason: 'gateway stopping' });
    assert.equal((await third.closed).code, 1012);
    assert.equal((await gw.exited).code, 0);
  });

  it('opens the control API only when asked, and only on 127.0.0.1', async (t) => {
    const h = makeHome(t);
    const lan = await startProtocolGateway(h, { bind: 'lan' });
    assert.match(lan.controlUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal((await lan.control('GET', '/nowhere')).status, 404);
    await lan.stop();
    const plain = startGateway(h, { port: await freePort() });
    await plain.ready();
    assert.doesNotMatch(plain.out.stdout, /control API/);
  });
});
