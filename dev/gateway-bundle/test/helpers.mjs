// Test support: a temporary HOME with its state directory, the stand-in
// started exactly as the desktop client starts it (private runtime,
// "--no-deprecation", bundle folder as working directory, stdin /dev/null),
// free loopback ports from the OS, and a raw HTTP probe.

import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const BUNDLE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const ENTRY = path.join(BUNDLE_DIR, 'brimvale.mjs');
const RUNTIME = path.join(BUNDLE_DIR, '..', 'node-runtime', 'linux-x64', 'bin', 'node');
export const NODE = fs.existsSync(RUNTIME) ? RUNTIME : process.execPath;
export const TOKEN = 'f'.repeat(64);

// The arguments of the client's gateway spawn after the entry script.
export function clientGatewayArgs(port, bind = 'loopback') {
  return ['gateway', '--port', String(port), '--bind', bind, '--desktop-internal', '--force', '--allow-unconfigured'];
}

// A port the OS reports free; never the same one twice in this process, so
// tests running side by side do not collide.
const portsHandedOut = new Set();
export async function freePort() {
  for (;;) {
    // eslint-disable-next-line no-await-in-loop
    const port = await new Promise((resolve, reject) => {
      const srv = net.createServer();
      srv.on('error', reject);
      srv.listen(0, '127.0.0.1', () => {
        const { port: p } = srv.address();
        srv.close(() => resolve(p));
      });
    });
    if (!portsHandedOut.has(port)) {
      portsHandedOut.add(port);
      return port;
    }
  }
}

// A temporary HOME. After the test `t`, every process started in it that
// still runs is killed and awaited first, then the folder is removed.
export function makeHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brimvale-stand-in-'));
  const processes = [];
  t.after(async () => {
    await Promise.all(processes.map(({ child, exited }) => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      return exited;
    }));
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 3 });
  });
  const stateDir = path.join(home, '.brimvalecn');
  const tmpDir = path.join(home, 'tmp');
  fs.mkdirSync(stateDir, { mode: 0o700 });
  fs.mkdirSync(tmpDir);
  const file = (name) => path.join(stateDir, name);
  const writeJson = (name, value) => fs.writeFileSync(file(name), typeof value === 'string' ? value : JSON.stringify(value, null, 2));
  const readJson = (name) => JSON.parse(fs.readFileSync(file(name), 'utf8'));
  return {
    home,
    processes,
    stateDir,
    tmpDir,
    file,
    readJson,
    writeConfig: (value) => writeJson('brimvale.json', value),
    writeScenarios: (value) => writeJson('stand-in-scenarios.json', value),
    writeData: (value) => writeJson('stand-in-data.json', value),
    env: (extra = {}) => ({
      PATH: process.env.PATH,
      HOME: home,
      TMPDIR: tmpDir,
      LANG: 'C.UTF-8',
      BRIMVALE_STATE_DIR: stateDir,
      BRIMVALE_GATEWAY_TOKEN: TOKEN,
      BRIMVALE_DESKTOP: '1',
      BRIMVALE_STAND_IN_EXIT_WITH_PARENT: '1',
      ...extra,
    }),
  };
}

function collect(child) {
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => { out.stdout += d; });
  child.stderr.setEncoding('utf8').on('data', (d) => { out.stderr += d; });
  return out;
}

// One command-line call as the client runs it. Resolves with the exit code,
// both outputs and the duration.
export function runCli(h, args, { env = {} } = {}) {
  const started = Date.now();
  const child = spawn(NODE, ['--no-deprecation', ENTRY, ...args], {
    cwd: BUNDLE_DIR, env: h.env(env), stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = collect(child);
  const exited = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, ...out, ms: Date.now() - started }));
  });
  h.processes.push({ child, exited });
  return exited;
}

// A gateway started as the client starts it. `waitFor` resolves when the
// collected stdout or stderr matches, and rejects if the process ends first.
export function startGateway(h, {
  port, bind = 'loopback', args = clientGatewayArgs(port, bind), env = {},
  entry = ENTRY, cwd = BUNDLE_DIR, stdin = 'ignore',
} = {}) {
  const child = spawn(NODE, ['--no-deprecation', '--max-semi-space-size=64', entry, ...args], {
    cwd, env: h.env({ BRIMVALE_GATEWAY_STARTUP_RUN_ID: '1700000000000-0123456789abcdef', ...env }),
    stdio: [stdin, 'pipe', 'pipe'],
  });
  const out = collect(child);
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal }));
  });
  let running = true;
  exited.then(() => { running = false; });
  h.processes.push({ child, exited });

  const waitFor = (stream, pattern) => new Promise((resolve, reject) => {
    const check = () => {
      const m = out[stream].match(pattern);
      if (m) {
        child[stream].off('data', check);
        resolve(m);
        return true;
      }
      return false;
    };
    if (check()) return;
    child[stream].on('data', check);
    exited.then(({ code, signal }) => {
      if (!check()) reject(new Error(`gateway ended (${code ?? signal}) before ${pattern}\nstdout:\n${out.stdout}\nstderr:\n${out.stderr}`));
    });
  });

  return {
    child,
    port,
    out,
    exited,
    isRunning: () => running,
    waitFor,
    listening: () => waitFor('stdout', /listening on /),
    ready: () => waitFor('stdout', /\[gateway\] ready\n/),
    stop: async () => {
      if (running) child.kill('SIGTERM');
      return exited;
    },
  };
}

// Sends one request on a raw socket and reports the first chunk received,
// everything received until the peer closed, and whether nothing came back
// within `timeoutMs`.
export function rawRequest(port, pathName, { version = '1.0', method = 'GET', host = '127.0.0.1', timeoutMs = 2000 } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect({ host, port });
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ first: chunks[0] ?? Buffer.alloc(0), all: Buffer.concat(chunks), timedOut: true });
    }, timeoutMs);
    socket.on('connect', () => {
      socket.write(`${method} ${pathName} HTTP/${version}\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
    });
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', (e) => { clearTimeout(timer); reject(e); });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({ first: chunks[0] ?? Buffer.alloc(0), all: Buffer.concat(chunks), timedOut: false });
    });
  });
}

// Whether a TCP connection to the address is accepted.
export function canConnect(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

export function processAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Parent pid and process group of a process, from /proc.
export function procStat(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(rest[1]), pgid: Number(rest[2]) };
}

// The lines of a "Config invalid" block in a stderr text, or null.
export function configInvalidBlock(stderr) {
  const lines = stderr.split('\n');
  const start = lines.findIndex((l) => l.trim() === 'Config invalid');
  if (start < 0) return null;
  const end = lines.findIndex((l, i) => i > start && l.trim().startsWith('Run: '));
  return end < 0 ? null : lines.slice(start, end + 1);
}
