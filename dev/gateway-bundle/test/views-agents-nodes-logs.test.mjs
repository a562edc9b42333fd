// The stand-in's methods of the agents, skills, nodes, debug and logs views,
// driven through their handlers as the protocol calls them.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { DeviceTokenStore } from '../lib/device-auth.mjs';
import { createAgentsMethods } from '../lib/methods/agents.mjs';
import { createLogsMethods } from '../lib/methods/logs.mjs';
import { createNodesMethods } from '../lib/methods/nodes.mjs';
import { createSkillsMethods } from '../lib/methods/skills.mjs';

// With a test context, the gateway also gets a device store in a folder of its own.
function withGateway(create, t) {
  const dir = t ? fs.mkdtempSync(path.join(os.tmpdir(), 'stand-in-views-')) : null;
  if (t) t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const events = [];
  const devices = dir ? new DeviceTokenStore(dir) : { has: () => false, summaries: () => [] };
  const gateway = { dir, devices, broadcast: (event, payload) => events.push({ event, payload }), startedAtMs: Date.now() };
  const module = create(gateway);
  const call = async (method, params = {}, connection = { id: 1 }) => module.handlers[method](params, connection);
  return { gateway, module, call, events };
}

const failure = async (promise) => promise.then(() => null, (e) => e.message);

describe('logs.tail', () => {
  test('tails from the end, continues from the cursor, flags a file started over', async () => {
    const { module, call } = withGateway(createLogsMethods);
    module.seed({ lines: ['a', 'b', 'c'], file: '/tmp/x.log' });
    const first = await call('logs.tail', { limit: 2, maxBytes: 1000 });
    assert.deepEqual([first.lines, first.cursor, first.reset, first.truncated, first.file], [['b', 'c'], 6, false, true, '/tmp/x.log']);
    module.seed({ append: ['d', { level: 'warn', subsystem: 's', message: 'm' }] });
    const next = await call('logs.tail', { cursor: first.cursor, limit: 500, maxBytes: 1000 });
    assert.equal(next.lines[0], 'd');
    assert.equal(JSON.parse(next.lines[1])._meta.logLevelName, 'WARN');
    assert.equal(next.reset, false);
    module.seed({ lines: ['fresh-1', 'fresh-2', 'fresh-3', 'fresh-4'] });
    const after = await call('logs.tail', { cursor: next.cursor, limit: 500, maxBytes: 1000 });
    assert.deepEqual([after.reset, after.lines], [true, ['fresh-1', 'fresh-2', 'fresh-3', 'fresh-4']]);
  });

  test('maxBytes keeps whole lines only', async () => {
    const { module, call } = withGateway(createLogsMethods);
    module.seed({ lines: ['0123456789', 'abc'] });
    const answer = await call('logs.tail', { limit: 500, maxBytes: 6 });
    assert.deepEqual([answer.lines, answer.truncated], [['abc'], true]);
  });
});

describe('nodes', () => {
  test('rotate and revoke a connected device\'s token in the data file', async (t) => {
    const { gateway, call } = withGateway(createNodesMethods, t);
    const issued = gateway.devices.issue({ id: 'dev1', publicKey: 'k' }, 'operator', ['operator.read']);
    const rotated = await call('device.token.rotate', { deviceId: 'dev1', role: 'operator', scopes: ['operator.read'] });
    assert.notEqual(rotated.token, issued.token);
    assert.equal(gateway.devices.token('dev1', 'operator').token, rotated.token);
    await call('device.token.revoke', { deviceId: 'dev1', role: 'operator' });
    assert.equal(gateway.devices.token('dev1', 'operator'), null);
    const listed = await call('device.pair.list');
    assert.equal(typeof listed.paired[0].tokens[0].revokedAtMs, 'number');
    assert.ok(!JSON.stringify(listed).includes(rotated.token), 'the list never shows a token');
    assert.match(await failure(call('device.token.revoke', { deviceId: 'dev1', role: 'operator' })), /no operator token/);
  });

  test('pairing requests: approve adds the device, reject drops it, both announce it', async () => {
    const { module, call, events } = withGateway(createNodesMethods);
    module.seed({ pending: [{ requestId: 'r1', deviceId: 'd1', roles: ['operator'] }, { requestId: 'r2', deviceId: 'd2' }] });
    await call('device.pair.approve', { requestId: 'r1' });
    await call('device.pair.reject', { requestId: 'r2' });
    const listed = await call('device.pair.list');
    assert.deepEqual([listed.pending, listed.paired.map((d) => d.deviceId)], [[], ['d1']]);
    assert.deepEqual(events.map((e) => [e.event, e.payload.decision]), [['device.pair.resolved', 'approved'], ['device.pair.resolved', 'rejected']]);
    assert.match(await failure(call('device.pair.approve', { requestId: 'r1' })), /unknown requestId/);
  });

  test('exec approvals save only with the current hash, per node as well', async () => {
    const { call } = withGateway(createNodesMethods);
    for (const [get, set, extra] of [['exec.approvals.get', 'exec.approvals.set', {}], ['exec.approvals.node.get', 'exec.approvals.node.set', { nodeId: 'node-build-01' }]]) {
      const loaded = await call(get, extra);
      const file = { ...loaded.file, agents: { '*': { allowlist: [{ pattern: 'ls' }] } } };
      const saved = await call(set, { file, baseHash: loaded.hash, ...extra });
      assert.notEqual(saved.hash, loaded.hash);
      assert.match(await failure(call(set, { file, baseHash: loaded.hash, ...extra })), /changed since last load/);
      assert.match(await failure(call(set, { file, ...extra })), /base hash required/);
    }
    assert.match(await failure(call('exec.approvals.node.get', { nodeId: 'nope' })), /unknown node/);
  });
});

describe('skills', () => {
  test('an install takes its delay, then the skill is ready; an unsafe one needs the force', async () => {
    const { module, call } = withGateway(createSkillsMethods);
    module.seed({
      installDelayMs: 30,
      skills: [{ name: 'w', source: 'brimvale-bundled', missing: { bins: ['curl'] }, install: [{ id: 'i', label: 'curl', bins: ['curl'] }, { id: 'u', label: 'pipe', unsafe: true, bins: [] }] }],
    });
    const params = { name: 'w', installId: 'u', dangerouslyForceUnsafeInstall: false, timeoutMs: 120000 };
    assert.equal((await call('skills.install', params)).ok, false);
    assert.equal((await call('skills.install', { ...params, dangerouslyForceUnsafeInstall: true })).ok, true);
    const started = Date.now();
    assert.equal((await call('skills.install', { ...params, installId: 'i' })).ok, true);
    assert.ok(Date.now() - started >= 25);
    assert.equal((await call('skills.status')).skills[0].eligible, true);
  });

  test('update enables, disables and keeps an API key', async () => {
    const { call } = withGateway(createSkillsMethods);
    await call('skills.update', { skillKey: 'github', enabled: false, apiKey: ' ghp_1234567890abcdef ' });
    const github = (await call('skills.status')).skills.find((s) => s.skillKey === 'github');
    assert.deepEqual([github.disabled, github.eligible, github.apiKey], [true, false, 'ghp_1234567890abcdef']);
  });
});

describe('agents', () => {
  test('core files are listed, read and written; other names are refused', async () => {
    const { call } = withGateway(createAgentsMethods);
    const listed = await call('agents.files.list', { agentId: 'ops' });
    assert.deepEqual(listed.files.filter((f) => !f.missing).map((f) => f.name), ['AGENTS.md']);
    await call('agents.files.set', { agentId: 'ops', name: 'SOUL.md', content: '# ops soul' });
    assert.equal((await call('agents.files.get', { agentId: 'ops', name: 'SOUL.md' })).file.content, '# ops soul');
    assert.match(await failure(call('agents.files.get', { agentId: 'ops', name: '../brimvale.json' })), /unsupported file/);
    assert.match(await failure(call('agents.files.list', { agentId: 'ghost' })), /unknown agent id/);
  });

  test('plugin tools only when asked for', async () => {
    const { call } = withGateway(createAgentsMethods);
    const names = async (includePlugins) => (await call('tools.catalog', { agentId: 'main', includePlugins })).tools.map((t) => t.name);
    assert.ok((await names(true)).includes('calendar_lookup'));
    assert.ok(!(await names(false)).includes('calendar_lookup'));
  });
});
