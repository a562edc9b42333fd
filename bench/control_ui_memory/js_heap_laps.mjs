// What the control UI's own code keeps, apart from the engine: the laps of
// bench_control_ui_memory (every tab opened in turn, each lap ending on the
// chat) in Chromium against the stand-in gateway, with figures taken after a
// full garbage collection at the end of every lap: the JavaScript heap in
// use, the DOM nodes and the event listeners. A view that keeps what it no
// longer shows, or adds a listener or a subscription on every visit, makes
// them grow lap after lap; WebKit's own caches and collection timing do not
// reach these figures. With --snapshots, the heap's growth from the end of
// the second lap to the end of the last, by constructor (the largest first).
// A figure, never a pass/fail test.
//   node bench/control_ui_memory/js_heap_laps.mjs [--laps N] [--snapshots]
//   (after npm run build:ui; about a minute)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const TOKEN = 'js-heap-laps';
const lapsArgument = process.argv.indexOf('--laps');
const LAPS = lapsArgument > 0 ? Number(process.argv[lapsArgument + 1]) : 5;
const SNAPSHOTS = process.argv.includes('--snapshots');
// The routes in the benchmark's order: every tab, the chat last.
const ROUTES = ['overview', 'instances', 'sessions', 'usage', 'cron', 'agents', 'skills', 'nodes', 'config', 'darazor',
  'messages', 'system-settings', 'debug', 'logs', 'terminal', 'channels', 'communications', 'appearance', 'automation',
  'infrastructure', 'ai-agents', 'chat'];
const MINUTE_MS = 60_000;

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer().on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// The stand-in on a free loopback port, in a home of its own.
async function startGateway() {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'brimvale-js-heap-laps-'));
  const bundle = join(repo, 'dev/gateway-bundle');
  const child = spawn(process.execPath, ['--no-deprecation', join(bundle, 'brimvale.mjs'), 'gateway', '--port', String(port), '--bind', 'loopback',
    '--allow-unconfigured'], {
    cwd: bundle,
    env: { PATH: process.env.PATH, HOME: home, TMPDIR: home, BRIMVALE_STATE_DIR: join(home, '.brimvalecn'),
      BRIMVALE_GATEWAY_TOKEN: TOKEN, BRIMVALE_STAND_IN_CONTROL_PORT: '0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const close = () => {
    child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  };
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`stand-in gateway not ready:\n${out}`)), 20_000);
    const read = (text) => {
      out += text;
      const control = /stand-in control API on (http:\/\/127\.0\.0\.1:\d+)/.exec(out)?.[1];
      if (control && /\[gateway\] ready\n/.test(out)) {
        clearTimeout(timer);
        done({ origin: `http://127.0.0.1:${port}`, control, close });
      }
    };
    child.stdout.setEncoding('utf8').on('data', read);
    child.stderr.setEncoding('utf8').on('data', read);
    child.on('close', () => fail(new Error(`stand-in gateway ended:\n${out}`)));
  });
}

// Data in the views whose default data is thin.
async function seed(control) {
  const post = async (route, body) => {
    const response = await fetch(`${control}${route}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`control POST ${route}: ${response.status}`);
  };
  await post('/fixtures/sessions', { sessions: [
    { key: 'agent:main:main', label: 'main', totalTokens: 18_250, checkpoints: [{ summary: 'before the long tool run' }] },
    { key: 'agent:main:telegram:direct:4242', label: 'Alice (Telegram)', ageMs: 15 * MINUTE_MS, thinkingLevel: 'high' },
    { key: 'agent:main:slack:group:eng', label: '#eng (Slack)', ageMs: 120 * MINUTE_MS, kind: 'group' },
  ] });
  await post('/fixtures/instances', { entries: [
    { instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'], platform: 'linux' },
  ] });
  await post('/fixtures/cron', { jobs: [
    { id: 'sweep', name: 'Inbox sweep', schedule: { kind: 'every', everyMs: 1_800_000 }, payload: { kind: 'systemEvent', text: 'Check the inbox' } },
  ], runs: [{ jobId: 'sweep', ageMs: 10 * MINUTE_MS, status: 'ok', summary: 'Swept', durationMs: 8_400 }] });
  await post('/fixtures/logs', { lines: ['gateway ready', { level: 'warn', subsystem: 'channels', message: 'telegram: slow poll' }] });
}

async function takeSnapshot(cdp) {
  const chunks = [];
  const collect = ({ chunk }) => chunks.push(chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', collect);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', collect);
  const { snapshot, nodes, strings } = JSON.parse(chunks.join(''));
  const fields = snapshot.meta.node_fields;
  const types = snapshot.meta.node_types[0];
  const [type, name, size] = ['type', 'name', 'self_size'].map((field) => fields.indexOf(field));
  const byConstructor = new Map();
  for (let i = 0; i < nodes.length; i += fields.length) {
    const kind = types[nodes[i + type]];
    const key = kind.includes('string') ? '(strings)' : kind === 'code' ? '(compiled code)' : `${kind}:${strings[nodes[i + name]].slice(0, 60)}`;
    const entry = byConstructor.get(key) ?? { count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += nodes[i + size];
    byConstructor.set(key, entry);
  }
  return byConstructor;
}

const gateway = await startGateway();
const browser = await launchBrowser();
try {
  await seed(gateway.control);
  const page = await browser.newPage();
  await page.goto(`${gateway.origin}/#token=${TOKEN}`);
  await page.waitForFunction(() => document.querySelector('brimvale-app')?.gateway?.connected === true, undefined, { timeout: 30_000 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  const figures = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const { nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters');
    return { heapMib: usedSize / 1048576, nodes, listeners: jsEventListeners };
  };
  const row = (label, f) => console.log(`  ${label.padEnd(8)} ${f.heapMib.toFixed(2).padStart(9)} ${String(f.nodes).padStart(9)} ${String(f.listeners).padStart(10)}`);
  console.log(`  ${'point'.padEnd(8)} ${'JS MiB'.padStart(9)} ${'DOM nodes'.padStart(9)} ${'listeners'.padStart(10)}`);
  row('start', await figures());
  const lapEnds = [];
  const snapshots = [];
  for (let lap = 1; lap <= LAPS; lap += 1) {
    for (const route of ROUTES) {
      await page.evaluate((tab) => window.postMessage({ type: 'brimvale:navigate', tab }, location.origin), route);
      // Shown once the layout names the tab and its view is there; a few
      // frames more for its loads to land.
      await page.waitForFunction((tab) => {
        const content = document.querySelector(`brimvale-app .shell[data-tab] main.content`);
        return location.pathname.endsWith(`/${tab}`) && content !== null
          && [...content.children].some((child) => !child.classList.contains('content-header'));
      }, route, { timeout: 30_000 });
      await page.waitForTimeout(250);
    }
    const end = await figures();
    lapEnds.push(end);
    row(`lap ${lap}`, end);
    if (SNAPSHOTS && (lap === 2 || lap === LAPS)) snapshots.push(await takeSnapshot(cdp));
  }
  if (LAPS >= 2) {
    const [second, last] = [lapEnds[1], lapEnds[LAPS - 1]];
    console.log(`\nfrom the end of lap 2 to the end of lap ${LAPS}: JS heap ${(last.heapMib - second.heapMib).toFixed(2)} MiB, `
      + `DOM nodes ${last.nodes - second.nodes}, listeners ${last.listeners - second.listeners}`);
  }
  if (snapshots.length === 2) {
    const [before, after] = snapshots;
    const growth = [...after].map(([key, { count, bytes }]) => [key, count - (before.get(key)?.count ?? 0), bytes - (before.get(key)?.bytes ?? 0)]);
    growth.sort((a, b) => b[2] - a[2]);
    console.log('\nlargest growth by constructor (bytes, count):');
    for (const [key, count, bytes] of growth.slice(0, 15)) console.log(`  ${String(bytes).padStart(9)} ${String(count).padStart(7)}  ${key}`);
  }
} finally {
  await browser.close();
  gateway.close();
}
