// Command-line mode: each call the desktop client makes, its output shape
// and the state it keeps between calls.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { spawn } from 'node:child_process';
import {
  makeHome, freePort, startGateway, runCli, processAlive, configInvalidBlock, NODE,
} from './helpers.mjs';

const PROVIDERS = {
  openai: { apiKey: 'sk-test', models: [{ id: 'gpt-4o', name: 'GPT-4o' }, { id: 'gpt-4o-mini', name: 'mini' }] },
  anthropic: { apiKey: '', models: [{ id: 'claude', name: 'Claude' }] },
};

// The JSON document of an output, which must be the whole output.
function parseWhole(r) {
  assert.equal(r.code, 0, r.stderr);
  return JSON.parse(r.stdout);
}

describe('command-line calls', { concurrency: true }, () => {
  it('--version prints the version', async (t) => {
    const r = await runCli(makeHome(t), ['--version']);
    assert.deepEqual([r.code, r.stdout, r.stderr], [0, '0.1.0-stand-in\n', '']);
  });

  it('health probes the gateway on BRIMVALE_GATEWAY_PORT', async (t) => {
    const h = makeHome(t);
    const gw = startGateway(h, { port: await freePort() });
    const idle = await freePort();
    await gw.ready();
    const cases = [
      { port: String(gw.port), code: 0, out: new RegExp(`127\\.0\\.0\\.1:${gw.port}`) },
      { port: String(idle), code: 1, err: /not reachable.*ECONNREFUSED/ },
      { port: 'eighty', code: 1, err: /BRIMVALE_GATEWAY_PORT/ },
    ];
    for (const c of cases) {
      const r = await runCli(h, ['health', '--timeout', '2000'], { env: { BRIMVALE_GATEWAY_PORT: c.port } });
      assert.equal(r.code, c.code, c.port);
      if (c.out) assert.match(r.stdout, c.out);
      if (c.err) assert.match(r.stderr, c.err);
    }
    await gw.stop();
    const after = await runCli(h, ['health', '--timeout', '2000'], { env: { BRIMVALE_GATEWAY_PORT: String(gw.port) } });
    assert.equal(after.code, 1);
  });

  it('doctor says "invalid" exactly when the configuration is', async (t) => {
    const cases = [
      { config: null, invalid: false },
      { config: { gateway: { mode: 'local', auth: { token: 'abc' } } }, invalid: false },
      { config: '{ not json', invalid: true },
      { config: { channels: { wecom: { encodingAesKey: 'short' } } }, invalid: true },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      if (c.config) h.writeConfig(c.config);
      const r = await runCli(h, ['doctor'], { env: { BRIMVALE_GATEWAY_PORT: String(await freePort()) } });
      const text = `${r.stdout}\n${r.stderr}`;
      assert.equal(text.includes('invalid'), c.invalid, text);
      assert.equal(r.code, c.invalid ? 1 : 0, text);
      assert.equal(text.includes('abc'), false, 'the token is never printed');
    }));
  });

  it('pairing list shows the pending requests that pairing approve removes', async (t) => {
    const h = makeHome(t);
    h.writeData({
      pairing: {
        telegram: [
          { code: 'ABCD2345', id: '1001', createdAt: '2026-01-02T03:04:05Z', meta: { username: 'alice' } },
          { code: 'WXYZ6789' },
        ],
      },
    });
    const list = async (channel) => parseWhole(await runCli(h, ['pairing', 'list', '--channel', channel, '--json']));
    assert.deepEqual(await list('telegram'), {
      channel: 'telegram',
      requests: [
        { code: 'ABCD2345', id: '1001', createdAt: '2026-01-02T03:04:05Z', meta: { username: 'alice' } },
        { code: 'WXYZ6789', id: null, createdAt: null, meta: null },
      ],
    });
    assert.deepEqual(await list('discord'), { channel: 'discord', requests: [] });

    const approve = await runCli(h, ['pairing', 'approve', 'telegram', 'wxyz6789', '--notify']);
    assert.equal(approve.code, 0, approve.stderr);
    assert.match(approve.stdout, /WXYZ6789/);
    assert.deepEqual((await list('telegram')).requests.map((r) => r.code), ['ABCD2345']);
    assert.deepEqual(h.readJson('stand-in-data.json').approved.map((a) => [a.channel, a.code, a.notify]), [['telegram', 'WXYZ6789', true]]);

    const again = await runCli(h, ['pairing', 'approve', 'telegram', 'WXYZ6789', '--notify']);
    assert.equal(again.code, 1);
    assert.match(again.stderr, /No pending pairing request/);
    const otherChannel = await runCli(h, ['pairing', 'approve', 'discord', 'ABCD2345']);
    assert.equal(otherChannel.code, 1);
  });

  it('channels status reports each configured channel with its accounts', async (t) => {
    const h = makeHome(t);
    h.writeConfig({
      channels: {
        telegram: { botToken: '123:abc', userId: '42' },
        feishu: { enabled: true, userId: '1' },
        whatsapp: {},
        discord: { token: 'd', enabled: false },
      },
    });
    h.writeData({
      channels: {
        qqbot: { configured: true, running: true, connected: false, lastError: '  socket closed  ' },
        slack: { configured: true, accounts: [{ accountId: 'a' }, { accountId: 'b', running: true }], defaultAccountId: 'b' },
      },
    });
    const report = parseWhole(await runCli(h, ['channels', 'status', '--json']));
    const flags = (s) => [s.configured, s.running, s.connected];
    assert.deepEqual(flags(report.channels.telegram), [true, true, true]);
    assert.deepEqual(flags(report.channels.feishu), [false, false, false]);
    assert.deepEqual(flags(report.channels.discord), [true, false, false]);
    assert.deepEqual([...flags(report.channels.whatsapp), report.channels.whatsapp.linked], [true, true, false, false]);
    assert.deepEqual(flags(report.channels.qqbot), [true, true, false]);
    assert.equal(report.channels.qqbot.lastError, '  socket closed  ');
    assert.equal(report.channelDefaultAccountId.telegram, 'default');
    assert.deepEqual(report.channelAccounts.telegram, [{ accountId: 'default', ...report.channels.telegram }]);
    assert.equal(report.channelDefaultAccountId.slack, 'b');
    assert.deepEqual(report.channelAccounts.slack.map((a) => a.accountId), ['a', 'b']);
    assert.equal(report.channels.telegram.probe, undefined);

    const probed = parseWhole(await runCli(h, ['channels', 'status', '--json', '--probe']));
    assert.deepEqual(probed.channels.telegram.probe, { ok: true });
    assert.equal(probed.channels.feishu.probe.ok, false);
  });

  it('message send delivers to configured channels only and answers JSON', async (t) => {
    const h = makeHome(t);
    h.writeConfig({ channels: { telegram: { botToken: '123:abc' } } });
    const text = '🤖 Brimvale 测试消息\n\n✅ 连接成功！\n⏰ 2026-01-02 03:04:05';
    const send = (channel, target) => runCli(h, ['message', 'send', '--channel', channel, '--target', target, '--message', text, '--json']);

    const sent = parseWhole(await send('telegram', '-100123'));
    assert.equal(sent.ok, true);
    assert.equal(typeof sent.messageId, 'string');
    assert.deepEqual(h.readJson('stand-in-data.json').sent.map((m) => [m.channel, m.target, m.message, m.messageId]),
      [['telegram', '-100123', text, sent.messageId]]);

    for (const [channel, target, error] of [['slack', 'C1', /not configured/], ['telegram', '', /--target/]]) {
      const r = await send(channel, target);
      assert.equal(r.code, 1, channel);
      const answer = JSON.parse(r.stdout);
      assert.equal(answer.ok, false);
      assert.match(answer.error, error);
    }
  });

  it('channels login links whatsapp; gateway start is acknowledged', async (t) => {
    const h = makeHome(t);
    h.writeConfig({ channels: { whatsapp: {} } });
    const linked = async () => parseWhole(await runCli(h, ['channels', 'status', '--json'])).channels.whatsapp.linked;
    assert.equal(await linked(), false);
    const login = await runCli(h, ['channels', 'login', '--channel', 'whatsapp', '--verbose']);
    assert.equal(login.code, 0, login.stderr);
    assert.match(login.stdout, /Scan the QR code/);
    assert.equal(await linked(), true);
    const other = await runCli(h, ['channels', 'login', '--channel', 'telegram']);
    assert.deepEqual([other.code, other.stderr], [1, 'Error: channel telegram does not support login\n']);
    assert.equal((await runCli(h, ['gateway', 'start'])).code, 0);
  });

  it('records every call in order when recording is on', async (t) => {
    const h = makeHome(t);
    await runCli(h, ['--version']);
    assert.equal(fs.existsSync(h.file('stand-in-calls.jsonl')), false);
    h.writeScenarios({ record: true });
    await runCli(h, ['gateway', 'stop']);
    await runCli(h, ['--version']);
    const calls = fs.readFileSync(h.file('stand-in-calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(calls, [['gateway', 'stop'], ['--version']]);
  });

  it('models status --probe lists probe results under auth.probes.results', async (t) => {
    const h = makeHome(t);
    h.writeConfig({ models: { providers: PROVIDERS }, agents: { defaults: { model: { primary: 'openai/gpt-4o' } } } });
    h.writeData({ probes: { 'openai/gpt-4o-mini': { status: 'timeout', error: 'probe timed out', latencyMs: 13000 } } });
    const base = ['models', 'status', '--json', '--probe', '--probe-timeout', '13000', '--probe-concurrency', '1', '--probe-max-tokens', '8'];
    const results = async (...extra) => parseWhole(await runCli(h, [...base, ...extra])).auth.probes.results;

    assert.deepEqual((await results()).map((r) => [r.model, r.status]), [
      ['openai/gpt-4o', 'ok'], ['openai/gpt-4o-mini', 'timeout'], ['anthropic/claude', 'auth'],
    ]);
    assert.deepEqual(await results('--probe-provider', 'openai', '--probe-model', 'openai/gpt-4o'),
      [{ provider: 'openai', model: 'openai/gpt-4o', status: 'ok', latencyMs: 120 }]);
    const [noKey] = await results('--probe-provider', 'anthropic', '--probe-model', 'claude');
    assert.deepEqual([noKey.model, noKey.status], ['anthropic/claude', 'auth']);
    assert.match(noKey.error, /API key/);
    const [unknown] = await results('--probe-model', 'mistral/large');
    assert.equal(unknown.status, 'unknown');

    const bare = makeHome(t);
    const empty = parseWhole(await runCli(bare, base));
    assert.deepEqual(empty.auth.probes.results.map((r) => r.status), ['no_model']);
  });

  it('models set, config set and plugins enable change brimvale.json', async (t) => {
    const h = makeHome(t);
    h.writeConfig({ plugins: { entries: { whatsapp: { enabled: false, config: { x: 1 } } } }, gateway: { port: 28789 } });
    const calls = [
      ['config', 'set', 'gateway.mode', 'local'],
      ['config', 'set', '--strict-json', 'plugins.entries.telegram.enabled', 'true'],
      ['config', 'set', 'channels.whatsapp.dmPolicy', 'pairing'],
      ['models', 'set', 'openai/gpt-4o'],
      ['plugins', 'enable', 'whatsapp'],
    ];
    for (const args of calls) {
      const r = await runCli(h, args);
      assert.equal(r.code, 0, `${args.join(' ')}: ${r.stderr}`);
      assert.notEqual(r.stdout.trim(), '');
    }
    assert.deepEqual(h.readJson('brimvale.json'), {
      plugins: { entries: { whatsapp: { enabled: true, config: { x: 1 } }, telegram: { enabled: true } } },
      gateway: { port: 28789, mode: 'local' },
      channels: { whatsapp: { dmPolicy: 'pairing' } },
      agents: { defaults: { model: { primary: 'openai/gpt-4o' } } },
    });
  });

  it('creates brimvale.json 0600 and never rewrites an invalid one', async (t) => {
    const fresh = makeHome(t);
    fs.rmSync(fresh.stateDir, { recursive: true });
    assert.equal((await runCli(fresh, ['config', 'set', 'gateway.mode', 'local'])).code, 0);
    assert.equal(fs.statSync(fresh.file('brimvale.json')).mode & 0o777, 0o600);
    assert.equal(fs.statSync(fresh.stateDir).mode & 0o777, 0o700);

    const cases = [
      { config: '{"gateway": ', args: ['config', 'set', 'gateway.mode', 'local'], block: true },
      { config: '{"gateway": ', args: ['models', 'set', 'a/b'], block: true },
      { config: '{"gateway": ', args: ['plugins', 'enable', 'whatsapp'], block: true },
      { config: '{"gateway": ', args: ['channels', 'status', '--json'], block: true },
      { config: '{"gateway": "x"}', args: ['config', 'set', 'gateway.mode', 'local'], error: /gateway.*must be an object/ },
      { config: '{"a": 1}', args: ['config', 'set', 'a.b', '2'], error: /a is not an object/ },
      { config: '{}', args: ['config', 'set', '__proto__.polluted', '1'], error: /invalid config path/ },
      { config: '{}', args: ['config', 'set', '--strict-json', 'gateway.mode', 'local'], error: /not valid JSON/ },
      { config: '{}', args: ['plugins', 'enable', '../x'], error: /invalid plugin id/ },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeConfig(c.config);
      const r = await runCli(h, c.args);
      assert.equal(r.code, 1, c.args.join(' '));
      if (c.block) assert.ok(configInvalidBlock(r.stderr), r.stderr);
      if (c.error) assert.match(r.stderr, c.error);
      assert.equal(fs.readFileSync(h.file('brimvale.json'), 'utf8'), c.config);
    }));
  });

  it('gateway stop ends the running gateway and nothing else', async (t) => {
    const h = makeHome(t);
    const gw = startGateway(h, { port: await freePort() });
    await gw.ready();
    const stop = await runCli(h, ['gateway', 'stop']);
    assert.equal(stop.code, 0, stop.stderr);
    assert.deepEqual(await gw.exited, { code: 0, signal: null });
    assert.match((await runCli(h, ['gateway', 'stop'])).stdout, /not running/);

    // A state file naming a process that is no gateway must not get it signalled.
    const bystander = spawn(NODE, ['-e', 'setTimeout(() => {}, 20000)'], { stdio: 'ignore' });
    t.after(() => bystander.kill('SIGKILL'));
    h.writeData({});
    fs.writeFileSync(h.file('gateway-startup-state.json'), JSON.stringify({ runId: '', pid: bystander.pid, port: gw.port, state: 'ready' }));
    const r = await runCli(h, ['gateway', 'stop']);
    assert.deepEqual([r.code, r.stdout], [0, 'Gateway is not running.\n']);
    assert.equal(processAlive(bystander.pid), true);
  });

  it('refuses unknown commands and options', async (t) => {
    const h = makeHome(t);
    const cases = [
      ['frobnicate'],
      ['pairing', 'list', '--channel', 'telegram', '--yaml'],
      ['pairing', 'approve', 'telegram'],
      ['models', 'set'],
      ['gateway', 'status'],
      [],
    ];
    await Promise.all(cases.map(async (args) => {
      const r = await runCli(h, args);
      assert.equal(r.code, 1, args.join(' '));
      assert.match(r.stderr, /^Error: /, args.join(' '));
    }));
  });
});
