// The stand-in gateway for browser tests: started as the desktop client
// starts it, in a state directory of its own, serving the control UI build
// and the WebSocket protocol on one loopback port, with its control API.
//
//   const gateway = await startStandInGateway({ token: 'secret' });
//   await gateway.control('POST', '/events', { event: 'tick', payload: {} });
//   await gateway.stop(); await gateway.start();   // same port, same state directory
//   gateway.pause(); …; gateway.resume();          // a gateway that stops answering
import { spawn } from 'node:child_process';
import type { ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const bundleDir = fileURLToPath(new URL('../../../../dev/gateway-bundle', import.meta.url));
const READY_TIMEOUT_MS = 20_000;

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

interface Running {
  child: ChildProcess;
  controlUrl: string;
  exited: Promise<void>;
}

export interface StandInGateway {
  origin: string;
  port: number;
  control<T = Record<string, unknown>>(method: string, route: string, body?: unknown): Promise<T>;
  /** The params of every request of `method` the connections sent so far, in order. */
  requestsOf(method: string): Promise<Record<string, unknown>[]>;
  // SIGTERM (the gateway sends "shutdown" and closes with 1012) or SIGKILL
  // (the page sees 1006), then a new gateway process on the same port.
  stop(signal?: 'SIGTERM' | 'SIGKILL'): Promise<void>;
  start(): Promise<void>;
  // SIGSTOP / SIGCONT: the sockets stay open and nothing answers, the
  // control API included, until `resume`. `stop` and `close` resume first.
  pause(): void;
  resume(): void;
  close(): Promise<void>;
}

export async function startStandInGateway({ token }: { token: string }): Promise<StandInGateway> {
  const home = mkdtempSync(join(tmpdir(), 'brimvale-ui-gateway-'));
  let port = 0;
  let running: Running | null = null;

  const launch = () => new Promise<Running>((resolve, reject) => {
    const child = spawn(process.execPath, ['--no-deprecation', join(bundleDir, 'brimvale.mjs'), 'gateway', '--port', String(port), '--bind', 'loopback', '--allow-unconfigured'], {
      cwd: bundleDir,
      env: {
        PATH: process.env.PATH,
        HOME: home,
        TMPDIR: home,
        BRIMVALE_STATE_DIR: join(home, '.brimvalecn'),
        BRIMVALE_GATEWAY_TOKEN: token,
        BRIMVALE_STAND_IN_CONTROL_PORT: '0',
        // Ends with the test process also when a time-out kills it.
        BRIMVALE_STAND_IN_EXIT_WITH_PARENT: '1',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const exited = new Promise<void>((done) => { child.on('close', () => done()); });
    let out = '';
    let controlUrl = '';
    const timer = setTimeout(() => reject(new Error(`stand-in gateway not ready:\n${out}`)), READY_TIMEOUT_MS);
    child.stderr!.setEncoding('utf8').on('data', (text: string) => { out += text; });
    child.stdout!.setEncoding('utf8').on('data', (text: string) => {
      out += text;
      controlUrl ||= /stand-in control API on (http:\/\/127\.0\.0\.1:\d+)/.exec(out)?.[1] ?? '';
      if (controlUrl && /\[gateway\] ready\n/.test(out)) {
        clearTimeout(timer);
        resolve({ child, controlUrl, exited });
      }
    });
    void exited.then(() => {
      clearTimeout(timer);
      reject(new Error(`stand-in gateway ended before it was ready:\n${out}`));
    });
  });

  let paused = false;
  const resume = () => {
    if (running && paused) running.child.kill('SIGCONT');
    paused = false;
  };
  const stop = async (signal: 'SIGTERM' | 'SIGKILL' = 'SIGTERM') => {
    if (!running) return;
    resume();
    running.child.kill(signal);
    await running.exited;
    running = null;
  };
  // A port someone else took between the look-up and the bind is tried again.
  for (let attempt = 1; running === null; attempt += 1) {
    port = await freePort();
    running = await launch().catch((error: Error) => {
      if (attempt >= 5 || !error.message.includes('EADDRINUSE')) throw error;
      return null;
    });
  }
  const control = async <T,>(method: string, route: string, body?: unknown): Promise<T> => {
    if (!running) throw new Error('the stand-in gateway is stopped');
    const response = await fetch(`${running.controlUrl}${route}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${method} ${route}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  };
  return {
    origin: `http://127.0.0.1:${port}`,
    port,
    control,
    async requestsOf(method: string) {
      const { requests } = await control<{ requests: { method: string; params: Record<string, unknown> }[] }>('GET', '/requests');
      return requests.filter((r) => r.method === method).map((r) => r.params);
    },
    stop: (signal) => stop(signal),
    async start() {
      running ??= await launch();
    },
    pause() {
      if (!running) throw new Error('the stand-in gateway is stopped');
      // A stopped process cannot see its parent end: end it with the runner.
      const { child } = running;
      const endStopped = () => { child.kill('SIGKILL'); };
      process.once('exit', endStopped);
      void running.exited.then(() => process.off('exit', endStopped));
      child.kill('SIGSTOP');
      paused = true;
    },
    resume,
    async close() {
      await stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
