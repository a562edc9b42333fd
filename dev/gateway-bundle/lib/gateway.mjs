// Gateway mode: `gateway --port N --bind loopback|lan [other flags]`.
//
// Start-up, in order:
//  1. print the banner lines on stdout and stderr, claim a scenario entry;
//  2. check the configuration (an invalid one prints the "Config invalid"
//     block on stderr and exits 1);
//  3. write gateway-startup-state.json as "starting";
//  4. listen, answer /health once alive and /ready once ready, then mark the
//     state file "ready"; WebSocket upgrades on the same port speak the
//     protocol of protocol.mjs.
// SIGTERM and SIGINT send the "shutdown" event to WebSocket clients, close
// them with 1012 and end the process with exit code 0.

import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import {
  VERSION, DEFAULT_PORT, STARTUP_STATE_FILE, GRANDCHILD_PID_FILE,
  stateDir, ensureStateDir, parsePort, readJson, writeJsonAtomic, writeFileAtomic,
  checkConfig, configInvalidBlock, dailyLog, writeRecording, isPlainObject,
} from './common.mjs';
import { claimScenario, scenarioSettings } from './scenarios.mjs';
import { MAX_PROFILE_BODY, answerNostrProfile, nostrProfileRoute } from './nostr-profile-http.mjs';

const BUNDLE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const MAX_REQUEST_HEAD = 16 * 1024;

export class UsageError extends Error {}

// Reads the flags the gateway knows ("--name value" or "--name=value");
// every other word is ignored, so newer callers may pass flags it lacks.
export function parseGatewayArgs(args, env = process.env) {
  const opts = { port: null, bind: 'loopback', allowUnconfigured: false };
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i];
    const eq = arg.indexOf('=');
    const name = arg.startsWith('--') && eq > 0 ? arg.slice(0, eq) : arg;
    const inline = arg.startsWith('--') && eq > 0 ? arg.slice(eq + 1) : undefined;
    const value = () => {
      if (inline !== undefined) return inline;
      i += 1;
      if (i >= args.length) throw new UsageError(`option ${name} needs a value`);
      return args[i];
    };
    if (name === '--port') {
      const text = value();
      opts.port = parsePort(text);
      if (opts.port === null) throw new UsageError(`invalid --port: ${text}`);
    } else if (name === '--bind') {
      opts.bind = value();
      if (opts.bind !== 'loopback' && opts.bind !== 'lan') {
        throw new UsageError(`invalid --bind: ${opts.bind} (expected loopback or lan)`);
      }
    } else if (name === '--allow-unconfigured') {
      opts.allowUnconfigured = true;
    }
    // "--force" (free the port from another listener first) is ignored on
    // purpose: the stand-in never signals a process it did not start.
  }
  if (opts.port === null) {
    opts.port = parsePort(env.BRIMVALE_GATEWAY_PORT ?? '') ?? DEFAULT_PORT;
  }
  return opts;
}

const REASONS = {
  200: 'OK', 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found', 405: 'Method Not Allowed',
  413: 'Payload Too Large', 431: 'Request Header Fields Too Large', 500: 'Internal Server Error', 503: 'Service Unavailable',
};

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.map': 'application/json', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.ico': 'image/x-icon', '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8', '.webmanifest': 'application/manifest+json',
};

// The whole reply goes out in one write, status line first: the desktop
// client reads a single receive of at most 32 bytes.
function reply(socket, version, status, type, body, headOnly = false) {
  const payload = Buffer.isBuffer(body) ? body : Buffer.from(body);
  const head = `${version} ${status} ${REASONS[status]}\r\n` +
    `Content-Type: ${type}\r\nContent-Length: ${payload.length}\r\n` +
    'Cache-Control: no-store\r\nConnection: close\r\n\r\n';
  socket.end(headOnly ? Buffer.from(head) : Buffer.concat([Buffer.from(head), payload]));
}

// Where the request head ends and what follows it begins (-1 when the head
// is not complete yet).
function headEnd(buf) {
  const crlf = buf.indexOf('\r\n\r\n');
  const lf = buf.indexOf('\n\n');
  if (crlf < 0 && lf < 0) return { end: -1 };
  if (lf < 0 || (crlf >= 0 && crlf < lf)) return { end: crlf, rest: crlf + 4 };
  return { end: lf, rest: lf + 2 };
}

// The request line and the headers (names in lower case) of a request head.
function parseHead(head) {
  const [requestLine, ...lines] = head.split(/\r?\n/);
  const [method, target, proto] = requestLine.split(' ');
  const headers = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return { method, target, proto, headers };
}

function isWebSocketUpgrade({ method, headers }) {
  return method === 'GET' && headers.upgrade?.toLowerCase() === 'websocket';
}

const HTTP_LOG_FILE = 'stand-in-http.jsonl';
const CONTROL_UI_CONFIG_PATH = '/__brimvale/control-ui-config.json';
const CONTROL_UI_CONFIG = { assistantName: 'Brimvale', assistantAvatar: '', assistantAgentId: 'main' };

function fallbackPage(port) {
  return '<!doctype html>\n<html lang="en"><head><meta charset="utf-8">' +
    '<title>Brimvale Gateway</title></head><body>\n' +
    `<h1>Brimvale Gateway</h1>\n<p>Stand-in gateway ${VERSION} on port ${port}.</p>\n` +
    '<p>The control UI is not built yet (dist/control-ui/index.html is missing).</p>\n' +
    '</body></html>\n';
}

// Files of dist/control-ui/ (or of the scenario's controlUiDir, for tests
// that bring pages of their own) when it holds an index.html; paths without
// an extension fall back to index.html so the UI's own routes load. Nothing
// outside the folder is ever served.
function controlUiFile(urlPath, root = path.join(BUNDLE_DIR, 'dist', 'control-ui')) {
  if (!fs.existsSync(path.join(root, 'index.html'))) return { none: true };
  let rel;
  try {
    rel = decodeURIComponent(urlPath);
  } catch {
    return { status: 400 };
  }
  if (rel.includes('\0')) return { status: 400 };
  let file = path.join(root, path.posix.normalize(`/${rel}`));
  try {
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  } catch {
    if (path.extname(rel) !== '') return { status: 404 };
    file = path.join(root, 'index.html');
  }
  try {
    const realRoot = fs.realpathSync(root);
    const realFile = fs.realpathSync(file);
    if (path.relative(realRoot, realFile).startsWith('..')) return { status: 404 };
    return { status: 200, body: fs.readFileSync(realFile), type: CONTENT_TYPES[path.extname(realFile)] ?? 'application/octet-stream' };
  } catch {
    return { status: 404 };
  }
}

export async function runGateway(args) {
  const opts = parseGatewayArgs(args);
  const dir = stateDir();
  ensureStateDir(dir);
  const settings = scenarioSettings(dir);
  if (settings.record || process.env.BRIMVALE_STAND_IN_RECORD === '1') writeRecording(dir, 'gateway');
  const sc = claimScenario(dir, 'gateway') ?? {};

  const host = opts.bind === 'lan' ? '0.0.0.0' : '127.0.0.1';
  // A quiet gateway prints only what its scenario entry gives.
  const say = (line) => { if (!sc.quiet) process.stdout.write(`[gateway] ${line}\n`); };
  const warn = (line) => { if (!sc.quiet) process.stderr.write(`[gateway] ${line}\n`); };
  const sockets = new Set();
  let server = null;
  // Loaded here, not at the top: the command-line calls share this entry
  // and never need the WebSocket side.
  const { ProtocolServer } = await import('./protocol.mjs');
  const { startControlApi } = await import('./control-api.mjs');
  const protocol = new ProtocolServer({ dir });
  // The views' state a test asked for before any page connects (as POST
  // /fixtures/<view> would seed it later).
  for (const [view, fixture] of Object.entries(sc.fixtures ?? {})) {
    try {
      if (!protocol.methods.seed(view, fixture)) warn(`no fixtures for view "${view}"`);
    } catch (e) {
      warn(`fixture for view "${view}" refused: ${e.message}`);
    }
  }

  // Approvals waiting from the start, each sent to every page once it said
  // hello (as POST /events of the control API would ask for them later).
  for (const approval of sc.approvals ?? []) {
    const kind = isPlainObject(approval) ? approval.kind : null;
    if ((kind === 'exec' || kind === 'plugin') && isPlainObject(approval.payload)) protocol.methods.observeEvent(`${kind}.approval.requested`, approval.payload);
    else warn(`approval refused: ${JSON.stringify(approval)}`);
  }

  // ---- start-up state file
  const stateFile = path.join(dir, STARTUP_STATE_FILE);
  const record = {
    runId: process.env.BRIMVALE_GATEWAY_STARTUP_RUN_ID ?? '',
    pid: process.pid,
    port: opts.port,
    state: 'starting',
    phase: 'init',
    error: null,
  };
  // The first write claims the file; later ones only update it while it is
  // still ours, so a gateway that lingers never overwrites a newer start.
  const writeState = (fields, first = false) => {
    Object.assign(record, fields);
    if (!first) {
      const current = readJson(stateFile);
      if (!current.exists || !isPlainObject(current.value) || current.value.pid !== process.pid) return;
    }
    writeJsonAtomic(stateFile, record);
  };

  // ---- signals
  const shutdown = async (signal) => {
    if (sc.ignoreSigterm && signal === 'SIGTERM') {
      warn('ignoring SIGTERM');
      dailyLog('WARN', 'gateway', 'ignoring SIGTERM');
      return;
    }
    say(`received ${signal}, shutting down`);
    dailyLog('INFO', 'gateway', `received ${signal}, shutting down`);
    if (protocol.connections.size > 0) await protocol.shutdown();
    for (const s of sockets) s.destroy();
    server?.close();
    process.exit(0);
  };
  process.on('SIGTERM', () => shutdown('SIGTERM'));
  process.on('SIGINT', () => shutdown('SIGINT'));
  // Tests set this: a test process that dies without ending its gateway (a
  // time-out, a kill) must not leave the stand-in running. Its parent is gone
  // once the kernel hands the stand-in to another one.
  if (process.env.BRIMVALE_STAND_IN_EXIT_WITH_PARENT === '1') {
    const parent = process.ppid;
    setInterval(() => {
      if (process.ppid !== parent) process.exit(0);
    }, 250).unref();
  }

  // ---- banner and scenario output
  say(`brimvale ${VERSION} starting (pid ${process.pid}, port ${opts.port}, bind ${opts.bind})`);
  warn('stand-in gateway: channels and models are simulated');
  dailyLog('INFO', 'gateway', `starting on port ${opts.port} (bind ${opts.bind})`);
  if (sc.stdout) process.stdout.write(sc.stdout);
  if (sc.stderr) process.stderr.write(sc.stderr);

  if (sc.exitAfterMs !== undefined) {
    const exit = () => {
      dailyLog('ERROR', 'gateway', `exiting with code ${sc.exitCode ?? 1}`);
      process.exit(sc.exitCode ?? 1);
    };
    if (sc.exitAfterMs === 0) exit();
    setTimeout(exit, sc.exitAfterMs);
  }

  // ---- configuration
  const config = checkConfig(dir);
  const problems = sc.configInvalid ?? config.problems;
  if (problems.length > 0) {
    process.stderr.write(configInvalidBlock(config.file, problems));
    dailyLog('ERROR', 'gateway', `config invalid: ${problems.join('; ')}`);
    process.exit(sc.exitCode ?? 1);
  }
  const mode = isPlainObject(config.doc) && isPlainObject(config.doc.gateway) ? config.doc.gateway.mode : undefined;
  if (!opts.allowUnconfigured && mode !== 'local') {
    warn(`Gateway start blocked: set gateway.mode=local (current: ${mode ?? 'unset'}) or pass --allow-unconfigured.`);
    process.exit(1);
  }
  const configToken = isPlainObject(config.doc?.gateway?.auth) ? config.doc.gateway.auth.token : undefined;
  if (!process.env.BRIMVALE_GATEWAY_TOKEN && !(typeof configToken === 'string' && configToken)) {
    warn('no gateway token: set BRIMVALE_GATEWAY_TOKEN or gateway.auth.token');
  }

  writeState({ state: 'starting', phase: 'config' }, true);

  if (sc.startupFailed) {
    // Report the failure and stay up without listening until told to end
    // (or until exitAfterMs), the way a gateway stuck after a failed phase does.
    const f = sc.startupFailed;
    setInterval(() => {}, 1 << 30);
    setTimeout(() => {
      writeState({ state: 'failed', phase: f.phase ?? null, error: f.error ?? null });
      warn(`startup failed: ${f.error ?? f.phase ?? 'no details'}`);
      dailyLog('ERROR', 'gateway', `startup failed: ${f.error ?? f.phase ?? 'no details'}`);
    }, f.afterMs ?? 0);
    return;
  }

  if (sc.grandchild) startGrandchild(dir, sc.grandchild === true ? {} : sc.grandchild, say);

  // ---- HTTP
  const modes = { health: sc.health ?? 'ok', ready: sc.ready ?? 'ok' };
  const live = { health: false, ready: false };

  const answer = (socket, version, which, headOnly) => {
    const ok = live[which];
    switch (modes[which]) {
      case 'hang': return undefined; // never answer; the socket stays open
      case 'close': return socket.end();
      case 'short': return socket.end('HTTP/1.0 20'); // 11 bytes
      case '503': return reply(socket, version, 503, 'application/json', `{"ok":false,"status":"unavailable"}`, headOnly);
      default: {
        const body = which === 'health'
          ? JSON.stringify({ ok, status: ok ? 'live' : 'starting' })
          : JSON.stringify({ ready: ok });
        return reply(socket, version, ok ? 200 : 503, 'application/json', body, headOnly);
      }
    }
  };

  const handle = (socket, { method, target, proto }) => {
    const version = proto === 'HTTP/1.0' ? 'HTTP/1.0' : 'HTTP/1.1';
    if (!method || !target || !proto?.startsWith('HTTP/')) {
      return reply(socket, 'HTTP/1.1', 400, 'text/plain; charset=utf-8', 'bad request\n');
    }
    if (method !== 'GET' && method !== 'HEAD') {
      return reply(socket, version, 405, 'text/plain; charset=utf-8', 'method not allowed\n');
    }
    const headOnly = method === 'HEAD';
    const urlPath = target.split('?')[0];
    if (urlPath === '/health') return answer(socket, version, 'health', headOnly);
    if (urlPath === '/ready') return answer(socket, version, 'ready', headOnly);
    // Page requests, kept in a file when the scenario asks (tests look for failures there).
    const page = (status, type, body) => {
      if (sc.httpLog) fs.appendFileSync(path.join(dir, HTTP_LOG_FILE), `${JSON.stringify({ method, path: urlPath, status })}\n`);
      return reply(socket, version, status, type, body, headOnly);
    };
    // The assistant the control UI names, under the UI's base path too.
    if (urlPath.endsWith(CONTROL_UI_CONFIG_PATH)) {
      return page(200, 'application/json', JSON.stringify(CONTROL_UI_CONFIG));
    }
    const file = sc.controlUiDir ? controlUiFile(urlPath, sc.controlUiDir) : controlUiFile(urlPath);
    if (file.none) {
      if (urlPath !== '/' && urlPath !== '/index.html') return page(404, 'text/plain; charset=utf-8', 'not found\n');
      return page(200, 'text/html; charset=utf-8', fallbackPage(opts.port));
    }
    if (file.status !== 200) return page(file.status, 'text/plain; charset=utf-8', `${REASONS[file.status].toLowerCase()}\n`);
    return page(200, file.type, file.body);
  };

  server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let buf = Buffer.alloc(0);
    const onData = (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      const { end, rest } = headEnd(buf);
      if (end < 0) {
        if (buf.length > MAX_REQUEST_HEAD) {
          socket.off('data', onData);
          reply(socket, 'HTTP/1.1', 431, 'text/plain; charset=utf-8', 'request head too large\n');
        }
        return;
      }
      socket.off('data', onData);
      const request = parseHead(buf.subarray(0, end).toString('latin1'));
      if (isWebSocketUpgrade(request)) {
        protocol.upgrade({ method: request.method, url: request.target, headers: request.headers }, socket, buf.subarray(rest));
        return;
      }
      const nostr = nostrProfileRoute((request.target ?? '').split('?')[0]);
      if (nostr) return readBody(socket, request, buf.subarray(rest), (body) => {
        const version = request.proto === 'HTTP/1.0' ? 'HTTP/1.0' : 'HTTP/1.1';
        if (body === null) return reply(socket, version, 413, 'application/json', '{"ok":false,"error":"body too large"}');
        const answer = answerNostrProfile({
          route: nostr, method: request.method, headers: request.headers, remoteAddress: socket.remoteAddress,
          body: body.toString('utf8'), auth: protocol.auth(), profiles: protocol.nostrProfiles,
        });
        return reply(socket, version, answer.status, 'application/json', JSON.stringify(answer.body));
      });
      socket.on('data', () => {}); // drain any body
      try {
        handle(socket, request);
      } catch (e) {
        reply(socket, 'HTTP/1.1', 500, 'text/plain; charset=utf-8', 'internal error\n');
        warn(`request failed: ${e.message}`);
      }
    };
    socket.on('data', onData);
    socket.on('end', () => socket.end());
  });

  server.on('error', (e) => {
    const text = `failed to listen on ${host}:${opts.port}: ${e.code ?? e.message}`;
    writeState({ state: 'failed', phase: 'listen', error: text });
    warn(text);
    dailyLog('ERROR', 'gateway', text);
    process.exit(1);
  });

  const markReady = () => {
    if (!live.health || modes.ready !== 'ok') return;
    setTimeout(() => {
      live.ready = true;
      writeState({ state: 'ready', phase: 'ready' });
      say('ready');
      dailyLog('INFO', 'gateway', 'ready');
    }, sc.readyDelayMs ?? 0);
  };

  // The control API exists only when a test asks for it.
  const startControl = () => {
    const wanted = process.env.BRIMVALE_STAND_IN_CONTROL_PORT;
    if (wanted === undefined || wanted === '') return;
    const port = wanted === '0' ? 0 : parsePort(wanted);
    if (port === null) {
      warn(`invalid BRIMVALE_STAND_IN_CONTROL_PORT: ${wanted}`);
      return;
    }
    startControlApi(protocol, port).then(
      ({ port: bound }) => process.stdout.write(`[gateway] stand-in control API on http://127.0.0.1:${bound}\n`),
      (e) => warn(`stand-in control API failed: ${e.code ?? e.message}`),
    );
  };

  const listen = () => {
    writeState({ phase: 'listen' });
    server.listen({ host, port: opts.port, exclusive: true }, () => {
      writeState({ phase: 'listening' });
      say(`listening on http://${host}:${opts.port}`);
      startControl();
      dailyLog('INFO', 'gateway', `listening on http://${host}:${opts.port}`);
      setTimeout(() => {
        live.health = true;
        markReady();
      }, sc.healthDelayMs ?? 0);
    });
  };
  setTimeout(listen, sc.listenDelayMs ?? 0);
}

// The body of a request by its Content-Length (none without one); null
// when it is larger than a profile may be.
function readBody(socket, request, first, done) {
  const length = Number.parseInt(request.headers['content-length'] ?? '0', 10) || 0;
  if (length > MAX_PROFILE_BODY) return done(null);
  let body = first;
  const finish = () => done(body.subarray(0, length));
  if (body.length >= length) return finish();
  const onData = (chunk) => {
    body = Buffer.concat([body, chunk]);
    if (body.length < length) return;
    socket.off('data', onData);
    finish();
  };
  socket.on('data', onData);
  return undefined;
}

// A helper process in the gateway's process tree (same process group) that
// outlives the gateway: ending the gateway alone leaves it running, so only
// a kill of the whole tree ends it. It ends by itself after `lifetimeMs`.
function startGrandchild(dir, options, say) {
  const lifetime = Number.isInteger(options.lifetimeMs) ? options.lifetimeMs : 120000;
  const code = [
    "process.title = 'brimvale-stand-in-helper';",
    options.ignoreSigterm ? "process.on('SIGTERM', () => {});" : '',
    `setTimeout(() => {}, ${lifetime});`,
  ].join('\n');
  const child = spawn(process.execPath, ['-e', code], { stdio: 'ignore' });
  child.unref();
  writeFileAtomic(path.join(dir, GRANDCHILD_PID_FILE), `${child.pid}\n`, 0o600);
  say(`helper process started (pid ${child.pid})`);
}
