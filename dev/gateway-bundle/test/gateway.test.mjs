// Gateway mode as the desktop client relies on it: listening, /health and
// /ready in one write, the page at "/", the start-up state file, the output
// lines, the daily log, SIGTERM, the configuration check and the recording.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  BUNDLE_DIR, ENTRY, NODE, TOKEN, makeHome, freePort, startGateway, rawRequest, canConnect,
  configInvalidBlock, clientGatewayArgs,
} from './helpers.mjs';

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Polls `check` (sync or async) until it holds; the test's own limit ends a
// wait that never does.
async function waitUntil(check) {
  while (!(await check())) await new Promise((resolve) => setTimeout(resolve, 50));
}

function parseReply(buf) {
  const text = buf.toString('latin1');
  const split = text.indexOf('\r\n\r\n');
  const head = text.slice(0, split).split('\r\n');
  const headers = Object.fromEntries(head.slice(1).map((l) => {
    const i = l.indexOf(':');
    return [l.slice(0, i).toLowerCase(), l.slice(i + 1).trim()];
  }));
  return { status: head[0], headers, body: buf.subarray(Buffer.byteLength(text.slice(0, split + 4), 'latin1')) };
}


// A copy of the bundle's program files (no control UI build), so a test can
// lay out dist/ as it needs while the shared tree stays untouched.
function copyBundle(h) {
  const bundle = path.join(h.home, 'gateway-bundle');
  fs.mkdirSync(bundle);
  fs.cpSync(ENTRY, path.join(bundle, 'brimvale.mjs'));
  fs.cpSync(path.join(BUNDLE_DIR, 'lib'), path.join(bundle, 'lib'), { recursive: true });
  // The copy finds its npm packages where the installed bundle would.
  fs.symlinkSync(path.join(BUNDLE_DIR, '..', '..', 'node_modules'), path.join(bundle, 'node_modules'));
  return bundle;
}

describe('gateway mode', { concurrency: true }, () => {
  it('answers /health and /ready over HTTP/1.0 and 1.1 with the whole reply in one write', async (t) => {
    const h = makeHome(t);
    const gw = startGateway(h, { port: await freePort() });
    await gw.ready();
    for (const version of ['1.0', '1.1']) {
      for (const route of ['/health', '/ready']) {
        const r = await rawRequest(gw.port, route, { version });
        const label = `${route} over HTTP/${version}`;
        assert.ok(r.all.length > 0, label);
        assert.deepEqual(r.first, r.all, `${label}: reply arrived in more than one piece`);
        // The client looks at one receive of at most 32 bytes.
        assert.match(r.all.subarray(0, 32).toString(), /^HTTP\/1\.[01] 200 OK\r\n/, label);
        const reply = parseReply(r.all);
        assert.equal(Number(reply.headers['content-length']), reply.body.length, label);
        assert.equal(reply.headers.connection, 'close', label);
      }
    }
  });

  it('serves a page at "/" and refuses other methods and paths', async (t) => {
    const h = makeHome(t);
    // A bundle without a control UI build: the stand-in's own page.
    const bundle = copyBundle(h);
    const gw = startGateway(h, { port: await freePort(), entry: path.join(bundle, 'brimvale.mjs'), cwd: bundle });
    await gw.listening();
    const cases = [
      { method: 'GET', route: '/', status: '200 OK', body: /<h1>Brimvale Gateway<\/h1>/ },
      { method: 'HEAD', route: '/', status: '200 OK', body: /^$/ },
      { method: 'GET', route: '/no-such-page', status: '404 Not Found' },
      { method: 'POST', route: '/health', status: '405 Method Not Allowed' },
      { method: 'GET', route: '/__brimvale/control-ui-config.json', status: '200 OK', body: /^\{"assistantName":"Brimvale",/ },
      { method: 'GET', route: '/ui/__brimvale/control-ui-config.json', status: '200 OK', body: /"assistantAgentId":"main"/ },
    ];
    for (const c of cases) {
      const reply = parseReply((await rawRequest(gw.port, c.route, { method: c.method, version: '1.1' })).all);
      assert.equal(reply.status, `HTTP/1.1 ${c.status}`, `${c.method} ${c.route}`);
      if (c.body) assert.match(reply.body.toString(), c.body, `${c.method} ${c.route}`);
    }
  });

  it('writes the start-up state file and marks itself ready', async (t) => {
    const h = makeHome(t);
    const runId = '1765000000000-00000000deadbeef';
    const gw = startGateway(h, { port: await freePort(), env: { BRIMVALE_GATEWAY_STARTUP_RUN_ID: runId } });
    await gw.ready();
    const file = h.file('gateway-startup-state.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), {
      runId, pid: gw.child.pid, port: gw.port, state: 'ready', phase: 'ready', error: null,
    });
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    // Written through temporary files that are renamed into place.
    assert.deepEqual(fs.readdirSync(h.stateDir).filter((n) => n.endsWith('.tmp')), []);
  });

  it('binds 127.0.0.1 for loopback and every interface for lan', async (t) => {
    // 127.0.0.2 reaches a socket bound to 0.0.0.0 but not one bound to 127.0.0.1.
    for (const [bind, other] of [['loopback', false], ['lan', true]]) {
      const h = makeHome(t);
      const gw = startGateway(h, { port: await freePort(), bind });
      await gw.listening();
      assert.equal(await canConnect(gw.port, '127.0.0.1'), true, bind);
      assert.equal(await canConnect(gw.port, '127.0.0.2'), other, bind);
      await gw.stop();
    }
  });

  it('prints lines on both outputs and logs JSON lines to the daily log under $TMPDIR', async (t) => {
    const h = makeHome(t);
    // Fourteen hours east of UTC, so the local date often differs from UTC's.
    const before = Date.now();
    const gw = startGateway(h, { port: await freePort(), env: { TZ: 'XYZ-14' } });
    await gw.ready();
    await gw.stop();
    assert.match(gw.out.stdout, /starting/);
    assert.match(gw.out.stdout, /listening on http:\/\/127\.0\.0\.1:/);
    assert.notEqual(gw.out.stderr.trim(), '');

    const local = (ms) => new Date(ms + 14 * 3600e3).toISOString();
    const dates = new Set([local(before).slice(0, 10), local(Date.now()).slice(0, 10)]);
    const dir = path.join(h.tmpDir, 'brimvale');
    const files = fs.readdirSync(dir);
    assert.ok(files.every((f) => [...dates].some((d) => f === `brimvale-${d}.log`)), files.join());
    const lines = files.flatMap((f) => fs.readFileSync(path.join(dir, f), 'utf8').trim().split('\n'));
    assert.ok(lines.length >= 3);
    for (const line of lines) {
      const rec = JSON.parse(line);
      assert.equal(typeof rec._meta.logLevelName, 'string');
      assert.equal(typeof rec['0'], 'string');
      assert.equal(typeof rec['1'], 'string');
      const at = Date.parse(rec.time);
      assert.ok(at >= before - 1000 && at <= Date.now() + 1000, rec.time);
      // Bytes 11 to 18 hold the local time of day.
      assert.equal(rec.time.slice(11, 19), local(at).slice(11, 19));
      assert.match(rec.time, /\+14:00$/);
    }
    assert.ok(lines.some((l) => JSON.parse(l)['1'].includes('listening')));
  });

  it('ends with code 0 on SIGTERM and closes its port', async (t) => {
    const h = makeHome(t);
    const gw = startGateway(h, { port: await freePort() });
    await gw.ready();
    assert.deepEqual(await gw.stop(), { code: 0, signal: null });
    assert.equal(await canConnect(gw.port), false);
  });

  it('ends when the test process that started it is killed, as at a time-out', async (t) => {
    const h = makeHome(t);
    const port = await freePort();
    // A go-between plays the test process: it starts the gateway, says its
    // pid and is then killed outright, running no clean-up of its own.
    const starter = [
      "const { spawn } = require('node:child_process');",
      `const gw = spawn(${JSON.stringify(NODE)}, ${JSON.stringify([ENTRY, ...clientGatewayArgs(port)])}, { stdio: 'ignore', env: ${JSON.stringify(h.env())} });`,
      "process.stdout.write(String(gw.pid) + '\\n');",
      'setInterval(() => {}, 1000);',
    ].join('\n');
    const goBetween = spawn(NODE, ['-e', starter], { stdio: ['ignore', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => goBetween.on('close', resolve));
    t.after(() => { goBetween.kill('SIGKILL'); return exited; });
    const pid = Number(await new Promise((resolve) => goBetween.stdout.once('data', (d) => resolve(String(d).trim()))));
    t.after(() => { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } });
    await waitUntil(() => canConnect(port));
    goBetween.kill('SIGKILL');
    await exited;
    await waitUntil(() => !isAlive(pid));
    assert.equal(await canConnect(port), false);
  });

  it('ignores unknown flags and refuses a bad port or bind mode', async (t) => {
    const port = await freePort();
    const cases = [
      { args: [...clientGatewayArgs(port), '--verbose', '--ws-log=full', '--future-flag'], starts: true },
      { args: ['gateway', '--port', '70000', '--bind', 'loopback'], error: /--port/ },
      { args: ['gateway', '--port', 'abc'], error: /--port/ },
      { args: ['gateway', '--port', String(port), '--bind', 'tailnet'], error: /--bind/ },
    ];
    for (const c of cases) {
      const h = makeHome(t);
      const gw = startGateway(h, { port, args: c.args });
      if (c.starts) {
        await gw.ready();
        await gw.stop();
      } else {
        assert.equal((await gw.exited).code, 1, c.args.join(' '));
        assert.match(gw.out.stderr, c.error);
      }
    }
  });

  it('refuses an invalid configuration with the "Config invalid" block on stderr', async (t) => {
    const cases = [
      { config: '{"gateway": {', detail: /<root>/ },
      { config: { channels: { wecom: { encodingAesKey: 'k'.repeat(42) } } }, detail: /channels\.wecom\.encodingAesKey/ },
      { config: { channels: { slack: 'on' } }, detail: /channels\.slack/ },
      { config: { gateway: { port: 'x' } }, detail: /gateway\.port/ },
      { config: [], detail: /<root>/ },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      h.writeConfig(c.config);
      const gw = startGateway(h, { port: await freePort() });
      assert.equal((await gw.exited).code, 1);
      const block = configInvalidBlock(gw.out.stderr);
      assert.ok(block, gw.out.stderr);
      assert.match(block.slice(1, -1).join('\n'), c.detail);
      assert.equal(gw.out.stdout.includes('listening'), false);
    }));
  });

  it('refuses to start unconfigured without --allow-unconfigured', async (t) => {
    const port = await freePort();
    const cases = [
      { config: null, starts: false },
      { config: { gateway: { mode: 'remote' } }, starts: false },
      { config: { gateway: { mode: 'local' } }, starts: true },
    ];
    for (const c of cases) {
      const h = makeHome(t);
      if (c.config) h.writeConfig(c.config);
      const gw = startGateway(h, { port, args: ['gateway', '--port', String(port), '--bind', 'loopback'] });
      if (c.starts) {
        await gw.ready();
        await gw.stop();
      } else {
        assert.equal((await gw.exited).code, 1);
        assert.match(gw.out.stderr, /gateway\.mode=local/);
      }
    }
  });

  it('records how it was started only when asked, in a 0600 file', async (t) => {
    const cases = [
      { name: 'off by default', setup: () => ({}), recorded: false },
      { name: 'environment switch', setup: () => ({ BRIMVALE_STAND_IN_RECORD: '1' }), recorded: true, stdin: 'ignore' },
      { name: 'scenario switch', setup: (h) => { h.writeScenarios({ record: true }); return {}; }, recorded: true, stdin: 'pipe' },
    ];
    await Promise.all(cases.map(async (c) => {
      const h = makeHome(t);
      const port = await freePort();
      const env = c.setup(h);
      const gw = startGateway(h, { port, env, stdin: c.stdin ?? 'ignore' });
      await gw.ready();
      await gw.stop();
      const file = h.file('stand-in-record-gateway.json');
      assert.equal(fs.existsSync(file), c.recorded, c.name);
      if (!c.recorded) return;
      assert.equal(fs.statSync(file).mode & 0o777, 0o600, c.name);
      const rec = JSON.parse(fs.readFileSync(file, 'utf8'));
      assert.deepEqual(rec.cmdline, [NODE, '--no-deprecation', '--max-semi-space-size=64', ENTRY, ...clientGatewayArgs(port)], c.name);
      assert.equal(rec.argv0, NODE, c.name);
      assert.equal(rec.execPath, fs.realpathSync(NODE), c.name);
      assert.deepEqual(rec.execArgv, ['--no-deprecation', '--max-semi-space-size=64'], c.name);
      assert.deepEqual(rec.argv.slice(1), [ENTRY, ...clientGatewayArgs(port)], c.name);
      assert.equal(rec.cwd, BUNDLE_DIR, c.name);
      assert.equal(rec.stdinIsDevNull, c.stdin === 'ignore', c.name);
      assert.equal(rec.pid, gw.child.pid, c.name);
      assert.equal(rec.env.BRIMVALE_GATEWAY_TOKEN, TOKEN, c.name);
      assert.equal(rec.env.BRIMVALE_STATE_DIR, h.stateDir, c.name);
    }));
  });

  it('serves a built control UI from dist/control-ui and nothing outside it', async (t) => {
    const h = makeHome(t);
    const bundle = copyBundle(h);
    const ui = path.join(bundle, 'dist', 'control-ui');
    fs.mkdirSync(path.join(ui, 'assets'), { recursive: true });
    fs.writeFileSync(path.join(ui, 'index.html'), '<!doctype html><title>control</title>');
    fs.writeFileSync(path.join(ui, 'assets', 'app.js'), 'console.log(1);');
    fs.writeFileSync(path.join(h.home, 'secret.txt'), 'secret');
    fs.symlinkSync(path.join(h.home, 'secret.txt'), path.join(ui, 'leak.txt'));

    const gw = startGateway(h, { port: await freePort(), entry: path.join(bundle, 'brimvale.mjs'), cwd: bundle });
    await gw.ready();
    const cases = [
      { route: '/', status: 200, body: 'control' },
      { route: '/chat/session', status: 200, body: 'control' },
      { route: '/assets/app.js', status: 200, body: 'console.log(1);', type: /javascript/ },
      { route: '/assets/missing.js', status: 404 },
      { route: '/../brimvale.mjs', status: 404 },
      { route: '/%2e%2e/%2e%2e/secret.txt', status: 404 },
      { route: '/leak.txt', status: 404 },
      { route: '/health', status: 200 },
    ];
    for (const c of cases) {
      const reply = parseReply((await rawRequest(gw.port, c.route, { version: '1.1' })).all);
      assert.match(reply.status, new RegExp(`^HTTP/1.1 ${c.status} `), c.route);
      if (c.body) assert.equal(reply.body.toString().includes(c.body), true, c.route);
      if (c.type) assert.match(reply.headers['content-type'], c.type, c.route);
      assert.equal(reply.body.toString().includes('secret'), false, c.route);
    }
  });
});
