// The scenario file: every gateway and command-line misbehaviour it offers,
// the per-mode queues, matching, "keep", validation and atomic claims.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  makeHome, freePort, startGateway, runCli, rawRequest, canConnect, processAlive, procStat,
  configInvalidBlock,
} from './helpers.mjs';

const VERSION_LINE = /^0\.1\.0-stand-in\n$/;

describe('gateway scenarios', { concurrency: true }, () => {
  it('takes one entry per start: the first start fails, the second succeeds', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ gateway: [{ configInvalid: ['gateway.bind: unknown mode', 'channels.x: broken'], exitCode: 3 }] });
    const port = await freePort();
    const first = startGateway(h, { port });
    assert.equal((await first.exited).code, 3);
    const block = configInvalidBlock(first.out.stderr);
    assert.deepEqual(block.filter((l) => l.startsWith('  - ')), ['  - gateway.bind: unknown mode', '  - channels.x: broken']);
    assert.deepEqual(h.readJson('stand-in-scenarios.json').gateway, []);

    const second = startGateway(h, { port });
    await second.ready();
  });

  it('writes a "failed" start-up state and never listens', async (t) => {
    const cases = [
      { failed: { error: 'E', phase: 'P' }, expect: { error: 'E', phase: 'P' } },
      { failed: { phase: 'P' }, expect: { error: null, phase: 'P' } },
      { failed: { afterMs: 50 }, expect: { error: null, phase: null } },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeScenarios({ gateway: [{ startupFailed: c.failed }] });
      const gw = startGateway(h, { port: await freePort(), env: { BRIMVALE_GATEWAY_STARTUP_RUN_ID: 'run-1' } });
      await gw.waitFor('stderr', /startup failed/);
      assert.deepEqual(h.readJson('gateway-startup-state.json'), {
        runId: 'run-1', pid: gw.child.pid, port: gw.port, state: 'failed', ...c.expect,
      });
      assert.equal(await canConnect(gw.port), false);
      assert.equal(gw.isRunning(), true);
    }));
  });

  // Each delay is checked from both sides with two gateways: one whose delay
  // cannot pass during the test, for what it answers meanwhile, and one with a
  // short delay, for what it answers after. So no check depends on how fast a
  // busy machine runs.
  const LONG_DELAY_MS = 600000;
  const SHORT_DELAY_MS = 50;

  it('answers /ready only after readyDelayMs, /health at once', async (t) => {
    const waiting = makeHome(t);
    waiting.writeScenarios({ gateway: [{ readyDelayMs: LONG_DELAY_MS }] });
    const held = startGateway(waiting, { port: await freePort() });
    await held.listening();
    assert.match((await rawRequest(held.port, '/health')).all.toString(), /^HTTP\/1\.0 200 /);
    assert.match((await rawRequest(held.port, '/ready')).all.toString(), /^HTTP\/1\.0 503 /);
    assert.equal(waiting.readJson('gateway-startup-state.json').state, 'starting');

    const passing = makeHome(t);
    passing.writeScenarios({ gateway: [{ readyDelayMs: SHORT_DELAY_MS }] });
    const gw = startGateway(passing, { port: await freePort() });
    await gw.ready();
    assert.match((await rawRequest(gw.port, '/ready')).all.toString(), /^HTTP\/1\.0 200 /);
    assert.equal(passing.readJson('gateway-startup-state.json').state, 'ready');
  });

  it('stays "starting" with its pid on the port until healthDelayMs has passed', async (t) => {
    const waiting = makeHome(t);
    waiting.writeScenarios({ gateway: [{ healthDelayMs: LONG_DELAY_MS }] });
    const held = startGateway(waiting, { port: await freePort() });
    await held.listening();
    const state = waiting.readJson('gateway-startup-state.json');
    assert.deepEqual([state.state, state.pid, state.port], ['starting', held.child.pid, held.port]);
    for (const route of ['/health', '/ready']) {
      assert.match((await rawRequest(held.port, route)).all.toString(), /^HTTP\/1\.0 503 /, route);
    }

    const passing = makeHome(t);
    passing.writeScenarios({ gateway: [{ healthDelayMs: SHORT_DELAY_MS }] });
    const gw = startGateway(passing, { port: await freePort() });
    await gw.ready();
    for (const route of ['/health', '/ready']) {
      assert.match((await rawRequest(gw.port, route)).all.toString(), /^HTTP\/1\.0 200 /, route);
    }
    assert.equal(passing.readJson('gateway-startup-state.json').state, 'ready');
  });

  it('opens its port only after listenDelayMs', async (t) => {
    const waiting = makeHome(t);
    waiting.writeScenarios({ gateway: [{ listenDelayMs: LONG_DELAY_MS }] });
    const held = startGateway(waiting, { port: await freePort() });
    await held.waitFor('stdout', /starting/);
    assert.equal(await canConnect(held.port), false);

    const passing = makeHome(t);
    passing.writeScenarios({ gateway: [{ listenDelayMs: SHORT_DELAY_MS }] });
    const gw = startGateway(passing, { port: await freePort() });
    await gw.listening();
    assert.equal(await canConnect(gw.port), true);
  });

  it('misbehaves on /health and /ready as told: hang, 503, short, close', async (t) => {
    const cases = [
      { mode: 'hang', check: (r) => assert.ok(r.timedOut && r.all.length === 0) },
      { mode: '503', check: (r) => assert.match(r.all.subarray(0, 32).toString(), /^HTTP\/1\.0 503 Service Unavailable/) },
      { mode: 'short', check: (r) => assert.ok(r.all.length > 0 && r.all.length < 12 && !r.timedOut) },
      { mode: 'close', check: (r) => assert.ok(r.all.length === 0 && !r.timedOut) },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeScenarios({ gateway: [{ health: c.mode, ready: c.mode }] });
      const gw = startGateway(h, { port: await freePort() });
      await gw.listening();
      for (const route of ['/health', '/ready']) {
        c.check(await rawRequest(gw.port, route, { timeoutMs: c.mode === 'hang' ? 300 : 5000 }));
      }
      const health = await runCli(h, ['health', '--timeout', '300'], { env: { BRIMVALE_GATEWAY_PORT: String(gw.port) } });
      assert.equal(health.code, 1, c.mode);
      assert.equal(h.readJson('gateway-startup-state.json').state, 'starting', c.mode);
    }));
  });

  it('exits after exitAfterMs with exitCode, at once for 0', async (t) => {
    const cases = [
      { entry: { exitAfterMs: 0, exitCode: 4, stderr: 'boom: fatal\n' }, code: 4 },
      { entry: { exitAfterMs: 300, exitCode: 5 }, code: 5 },
      { entry: { exitAfterMs: 300 }, code: 1 },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeScenarios({ gateway: [c.entry] });
      const gw = startGateway(h, { port: await freePort() });
      assert.equal((await gw.exited).code, c.code);
      if (c.entry.exitAfterMs === 0) {
        assert.equal(gw.out.stdout.includes('listening'), false);
        assert.ok(gw.out.stderr.endsWith(c.entry.stderr));
      }
    }));
  });

  it('prints the entry\'s extra stdout and stderr text as given', async (t) => {
    const h = makeHome(t);
    const stdout = '\u001b[32mgreen banner\u001b[0m\n{"event":"boot"}\n';
    const stderr = '(node:1) ExperimentalWarning: something\n    at stack (file.js:1:1)\n';
    h.writeScenarios({ gateway: [{ stdout, stderr, exitAfterMs: 100, exitCode: 2 }] });
    const gw = startGateway(h, { port: await freePort() });
    assert.equal((await gw.exited).code, 2);
    assert.ok(gw.out.stdout.includes(stdout));
    assert.ok(gw.out.stderr.includes(stderr));
    // The last stderr line is what the client shows as the exit reason.
    assert.equal(gw.out.stderr.trim().split('\n').at(-1).trim(), 'at stack (file.js:1:1)');
  });

  it('prints nothing of its own when quiet', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ gateway: [{ quiet: true, exitAfterMs: 300 }] });
    const gw = startGateway(h, { port: await freePort() });
    assert.deepEqual(await gw.exited, { code: 1, signal: null });
    assert.deepEqual([gw.out.stdout, gw.out.stderr], ['', '']);
  });

  it('ignores SIGTERM when told, and keeps serving', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ gateway: [{ ignoreSigterm: true }] });
    const gw = startGateway(h, { port: await freePort() });
    await gw.ready();
    gw.child.kill('SIGTERM');
    await gw.waitFor('stderr', /ignoring SIGTERM/);
    assert.match((await rawRequest(gw.port, '/health')).all.toString(), /^HTTP\/1\.0 200 /);
    gw.child.kill('SIGKILL');
    assert.equal((await gw.exited).signal, 'SIGKILL');
  });

  it('leaves a helper process in its tree that outlives it', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ gateway: [{ grandchild: { lifetimeMs: 20000 } }] });
    const gw = startGateway(h, { port: await freePort() });
    const [, pidText] = await gw.waitFor('stdout', /helper process started \(pid (\d+)\)/);
    const helper = Number(pidText);
    t.after(() => { try { process.kill(helper, 'SIGKILL'); } catch { /* gone */ } });
    assert.equal(Number(fs.readFileSync(h.file('stand-in-grandchild.pid'), 'utf8')), helper);
    assert.deepEqual(procStat(helper), { ppid: gw.child.pid, pgid: procStat(gw.child.pid).pgid });
    await gw.ready();
    assert.equal((await gw.stop()).code, 0);
    assert.equal(processAlive(helper), true);
  });
});

describe('command-line scenarios', { concurrency: true }, () => {
  it('replaces or decorates a call', async (t) => {
    const cases = [
      {
        name: 'replaced output and exit code',
        entry: { stdout: 'partial\n', stderr: 'failure detail\n', exitCode: 7 },
        args: ['--version'],
        expect: { code: 7, stdout: 'partial\n', stderr: 'failure detail\n' },
      },
      {
        name: 'replaced output keeps exit 0',
        entry: { stdout: '[]\n' },
        args: ['pairing', 'list', '--channel', 'telegram', '--json'],
        expect: { code: 0, stdout: '[]\n', stderr: '' },
      },
      {
        name: 'warnings before and after JSON',
        entry: { before: '(node:9) ExperimentalWarning: x\n', after: '\nDone.\n' },
        args: ['channels', 'status', '--json'],
        check: (r) => {
          assert.ok(r.stdout.startsWith('(node:9) ExperimentalWarning: x\n{'));
          assert.ok(r.stdout.endsWith('}\n\nDone.\n'));
          JSON.parse(r.stdout.slice(r.stdout.indexOf('{'), r.stdout.lastIndexOf('}') + 1));
        },
      },
      {
        name: 'ANSI colour around every line of the output',
        entry: { ansi: true },
        args: ['--version'],
        expect: { code: 0, stdout: '\u001b[32m0.1.0-stand-in\u001b[39m\n', stderr: '' },
      },
      {
        name: 'CRLF line breaks throughout the output',
        entry: { crlf: true, before: 'banner\n' },
        args: ['channels', 'status', '--json'],
        check: (r) => {
          assert.ok(r.stdout.startsWith('banner\r\n{\r\n'));
          assert.equal(r.stdout.replace(/\r\n/g, '').includes('\n'), false);
        },
      },
      {
        name: 'extra stderr on a successful call',
        entry: { stderr: 'warning: deprecated\n' },
        args: ['--version'],
        expect: { code: 0, stdout: '0.1.0-stand-in\n', stderr: 'warning: deprecated\n' },
      },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeScenarios({ cli: [c.entry] });
      const r = await runCli(h, c.args);
      if (c.expect) assert.deepEqual({ code: r.code, stdout: r.stdout, stderr: r.stderr }, c.expect, c.name);
      if (c.check) c.check(r);
    }));
  });

  it('waits delayMs before answering', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ cli: [{ delayMs: 400 }] });
    const r = await runCli(h, ['--version']);
    assert.match(r.stdout, VERSION_LINE);
    assert.ok(r.ms >= 400, `${r.ms} ms`);
  });

  it('claims only entries whose "match" prefixes the call; "keep" entries stay', async (t) => {
    const h = makeHome(t);
    h.writeData({ pairing: { telegram: [{ code: 'AAAA1111' }] } });
    h.writeScenarios({
      cli: [
        { match: ['pairing', 'approve'], stdout: 'approve-entry\n', exitCode: 1 },
        { match: ['doctor'], keep: true, stdout: 'doctor says invalid\n' },
      ],
    });
    assert.match((await runCli(h, ['--version'])).stdout, VERSION_LINE);
    for (let i = 0; i < 2; i += 1) {
      assert.equal((await runCli(h, ['doctor'])).stdout, 'doctor says invalid\n');
    }
    const failed = await runCli(h, ['pairing', 'approve', 'telegram', 'AAAA1111']);
    assert.deepEqual([failed.code, failed.stdout], [1, 'approve-entry\n']);
    // A replaced call does not run: the request is still pending.
    const approved = await runCli(h, ['pairing', 'approve', 'telegram', 'AAAA1111']);
    assert.equal(approved.code, 0, approved.stderr);
    assert.deepEqual(h.readJson('stand-in-scenarios.json').cli.map((e) => e.match[0]), ['doctor']);
  });

  it('hands every entry to exactly one of many simultaneous callers', async (t) => {
    const h = makeHome(t);
    const entries = Array.from({ length: 6 }, (_, i) => ({ stdout: `entry-${i}\n` }));
    h.writeScenarios({ cli: entries, gateway: [{ stdout: 'gateway-entry\n', exitAfterMs: 0, exitCode: 0 }] });
    const gateway = startGateway(h, { port: await freePort() });
    const results = await Promise.all(Array.from({ length: 10 }, () => runCli(h, ['--version'])));
    const outputs = results.map((r) => r.stdout).sort();
    assert.deepEqual(outputs.filter((o) => o.startsWith('entry-')), entries.map((e) => e.stdout).sort());
    assert.equal(outputs.filter((o) => VERSION_LINE.test(o)).length, 4);
    assert.equal((await gateway.exited).code, 0);
    assert.ok(gateway.out.stdout.includes('gateway-entry\n'));
    assert.deepEqual(h.readJson('stand-in-scenarios.json'), { cli: [], gateway: [] });
    assert.deepEqual(fs.readdirSync(h.stateDir).filter((n) => n.endsWith('.lock')), []);
  });

  it('fails loudly on a scenario file it cannot use', async (t) => {
    const cases = [
      { file: '{"cli": [', error: /JSON/ },
      { file: { cli: [{ stdout: 'x', exitcode: 1 }] }, error: /unknown member "exitcode"/ },
      { file: { gateways: [] }, error: /unknown member "gateways"/ },
      { file: { gateway: [{ health: 'slow' }] }, error: /gateway\[0\]\.health/ },
      { file: { gateway: [{ startupFailed: { reason: 'x' } }] }, error: /unknown member "reason"/ },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeScenarios(c.file);
      const r = await runCli(h, ['--version']);
      assert.equal(r.code, 70);
      assert.match(r.stderr, c.error);
    }));
  });

  it('leaves a lock of a process that died behind it no obstacle', async (t) => {
    const h = makeHome(t);
    h.writeScenarios({ cli: [{ stdout: 'claimed\n' }] });
    // An old lock naming a pid that cannot belong to a live process.
    const lock = h.file('stand-in-scenarios.json.lock');
    fs.writeFileSync(lock, '2147483646');
    fs.utimesSync(lock, new Date(Date.now() - 60000), new Date(Date.now() - 60000));
    const r = await runCli(h, ['--version']);
    assert.equal(r.stdout, 'claimed\n');
  });
});
