// The gateway's WebSocket protocol, server side, as the control UI relies on
// it. Every frame is one JSON text message: requests {type "req", id, method,
// params}, responses {type "res", id, ok, payload | error} and events
// {type "event", event, payload, seq}.
//
// A connection, in order:
//  1. the upgrade arrives on the gateway's port (gateway.mjs hands it over);
//  2. the "connect.challenge" event carries a nonce: at once, after a delay,
//     or never, as the scenario says;
//  3. the first request must be "connect"; connect-auth.mjs checks it and the
//     answer is the hello with its snapshot (or a failure with a detail code);
//  4. after the hello, requests go to methods/ and events carry this
//     connection's own sequence numbers, starting at 1;
//  5. a shutdown sends the "shutdown" event, then closes with 1012.

import crypto from 'node:crypto';
import path from 'node:path';
import { WebSocketServer } from 'ws';
import { CONFIG_FILE, VERSION, dailyLog, isPlainObject, readJson } from './common.mjs';
import { ConnectError, PROTOCOL_VERSION, checkConnect } from './connect-auth.mjs';
import { DeviceTokenStore } from './device-auth.mjs';
import { MethodError, createMethods } from './methods/index.mjs';

const TICK_INTERVAL_MS = 30000;
const SHUTDOWN_GRACE_MS = 300;
export const EVENTS = [
  'connect.challenge', 'agent', 'chat', 'presence', 'tick', 'shutdown', 'health', 'heartbeat', 'cron',
  'sessions.changed', 'device.pair.requested', 'device.pair.resolved',
  'exec.approval.requested', 'exec.approval.resolved', 'plugin.approval.requested', 'plugin.approval.resolved',
];

// What the protocol scenario may hold; the control API replaces it whole.
export const DEFAULT_PROTOCOL_SCENARIO = Object.freeze({
  challenge: 'immediate', // "immediate", "never", or a delay in milliseconds
  requireDevice: false,
  connectFailures: [], // [{ code, message?, details? }], one taken per connect
  responses: {}, // method -> { payload } or { error: { code, message, details? } }
  delays: {}, // method -> milliseconds before its answer goes out
});

export function validateProtocolScenario(doc) {
  if (!isPlainObject(doc)) throw new Error('the scenario must be a JSON object');
  for (const key of Object.keys(doc)) {
    if (!(key in DEFAULT_PROTOCOL_SCENARIO)) throw new Error(`unknown member "${key}"`);
  }
  const { challenge, requireDevice, connectFailures, responses, delays } = doc;
  if (challenge !== undefined && challenge !== 'immediate' && challenge !== 'never'
    && !(Number.isInteger(challenge) && challenge >= 0)) {
    throw new Error('"challenge" must be "immediate", "never" or a delay in milliseconds');
  }
  if (requireDevice !== undefined && typeof requireDevice !== 'boolean') throw new Error('"requireDevice" must be true or false');
  if (connectFailures !== undefined && !(Array.isArray(connectFailures)
    && connectFailures.every((f) => isPlainObject(f) && typeof f.code === 'string' && f.code !== ''
      && (f.details === undefined || isPlainObject(f.details))))) {
    throw new Error('"connectFailures" must list objects with a "code" text');
  }
  if (responses !== undefined && !(isPlainObject(responses) && Object.values(responses).every(
    (r) => isPlainObject(r) && (('payload' in r) !== ('error' in r))
      && (r.error === undefined || (isPlainObject(r.error) && typeof r.error.code === 'string'))))) {
    throw new Error('"responses" must map methods to { payload } or { error: { code, message } }');
  }
  if (delays !== undefined && !(isPlainObject(delays) && Object.values(delays).every((ms) => Number.isInteger(ms) && ms >= 0))) {
    throw new Error('"delays" must map methods to milliseconds');
  }
  return { ...structuredClone(DEFAULT_PROTOCOL_SCENARIO), ...structuredClone(doc) };
}

function sendJson(socket, frame) {
  if (socket.readyState === socket.OPEN) socket.send(JSON.stringify(frame));
}

export class ProtocolServer {
  constructor({ dir, startedAtMs = Date.now() }) {
    this.dir = dir;
    this.startedAtMs = startedAtMs;
    this.wss = new WebSocketServer({ noServer: true, clientTracking: false });
    this.connections = new Map();
    this.nextConnectionId = 1;
    this.scenario = validateProtocolScenario({});
    this.requests = [];
    this.devices = new DeviceTokenStore(dir);
    this.approvals = new Map();
    this.methods = createMethods(this);
  }

  // ---- configuration the checks read at every connect

  #config() {
    const read = readJson(path.join(this.dir, CONFIG_FILE));
    return read.exists && isPlainObject(read.value) ? read.value : {};
  }

  auth() {
    const configured = this.#config().gateway?.auth;
    const fromConfig = (key) => (isPlainObject(configured) && typeof configured[key] === 'string' ? configured[key].trim() : '');
    return {
      token: (process.env.BRIMVALE_GATEWAY_TOKEN ?? '').trim() || fromConfig('token'),
      password: (process.env.BRIMVALE_GATEWAY_PASSWORD ?? '').trim() || fromConfig('password'),
    };
  }

  allowedOrigins() {
    const list = this.#config().gateway?.controlUi?.allowedOrigins;
    return Array.isArray(list) ? list.filter((o) => typeof o === 'string') : [];
  }

  takeConnectFailure() {
    return this.scenario.connectFailures.shift() ?? null;
  }

  // ---- connections

  // `request` is { method, url, headers } with lower-case header names;
  // `head` holds the bytes that followed the HTTP head.
  upgrade(request, socket, head) {
    this.wss.handleUpgrade({ ...request, socket }, socket, head, (ws) => this.#open(ws, request.headers));
  }

  #open(socket, headers) {
    const connection = {
      id: this.nextConnectionId++,
      socket,
      origin: headers.origin,
      host: headers.host,
      challengeNonce: null,
      challengeTimer: null,
      hello: null,
      seq: 0,
    };
    this.connections.set(connection.id, connection);
    socket.on('message', (data, isBinary) => {
      if (!isBinary) this.#receive(connection, data.toString('utf8'));
    });
    socket.on('close', () => {
      clearTimeout(connection.challengeTimer);
      this.connections.delete(connection.id);
    });
    socket.on('error', () => {});
    const { challenge } = this.scenario;
    if (challenge === 'immediate') this.#challenge(connection);
    else if (challenge !== 'never') connection.challengeTimer = setTimeout(() => this.#challenge(connection), challenge);
  }

  #challenge(connection) {
    connection.challengeNonce = crypto.randomUUID();
    sendJson(connection.socket, { type: 'event', event: 'connect.challenge', payload: { nonce: connection.challengeNonce, ts: Date.now() } });
  }

  #receive(connection, text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (!isPlainObject(frame) || frame.type !== 'req' || typeof frame.id !== 'string' || typeof frame.method !== 'string') return;
    const params = frame.params === undefined ? {} : frame.params;
    this.requests.push({ connection: connection.id, method: frame.method, params, atMs: Date.now() });
    const respond = (result) => sendJson(connection.socket, { type: 'res', id: frame.id, ...result });
    if (frame.method === 'connect') {
      const answer = this.#connect(connection, params);
      respond(answer);
      if (answer.ok) this.#sendPendingApprovals(connection);
      return;
    }
    if (!connection.hello) {
      respond({ ok: false, error: { code: 'INVALID_REQUEST', message: 'first request must be connect' } });
      return;
    }
    this.#call(connection, frame.method, params).then(respond);
  }

  // An operator that connects while approvals wait learns of each of them,
  // as if it had been there when it was asked.
  #sendPendingApprovals(connection) {
    for (const { kind, payload } of this.approvals.values()) {
      connection.seq += 1;
      sendJson(connection.socket, { type: 'event', event: `${kind}.approval.requested`, payload, seq: connection.seq });
    }
  }

  #connect(connection, params) {
    // A challenge that has not gone out yet is not owed any more.
    clearTimeout(connection.challengeTimer);
    if (connection.hello) return { ok: false, error: { code: 'INVALID_REQUEST', message: 'already connected' } };
    let accepted;
    try {
      accepted = checkConnect(params, connection, this);
    } catch (e) {
      if (!(e instanceof ConnectError)) throw e;
      dailyLog('WARN', 'gateway/ws', `connect refused: ${e.detailCode}`);
      return { ok: false, error: e.toFrameError() };
    }
    const { client, role, scopes, device, authMode } = accepted;
    connection.hello = { client, role, scopes, deviceId: device?.id ?? null, atMs: Date.now() };
    const hello = {
      type: 'hello-ok',
      protocol: PROTOCOL_VERSION,
      server: { version: VERSION, connId: String(connection.id) },
      features: { methods: this.methods.names(), events: EVENTS },
      snapshot: {
        presence: this.presence(),
        health: this.health(),
        sessionDefaults: { defaultAgentId: 'main', mainKey: 'main', mainSessionKey: 'agent:main:main' },
        uptimeMs: Date.now() - this.startedAtMs,
        policy: { tickIntervalMs: TICK_INTERVAL_MS },
        authMode,
      },
    };
    if (device) {
      const issued = this.devices.issue(device, role, scopes);
      hello.auth = { deviceToken: issued.token, role, scopes: issued.scopes };
    }
    dailyLog('INFO', 'gateway/ws', `client connected: ${client.id ?? 'unknown'} (${authMode})`);
    return { ok: true, payload: hello };
  }

  async #call(connection, method, params) {
    const delayMs = this.scenario.delays[method];
    if (delayMs) await new Promise((resolve) => { setTimeout(resolve, delayMs); });
    const scripted = this.scenario.responses[method];
    if (scripted) return scripted.error ? { ok: false, error: scripted.error } : { ok: true, payload: scripted.payload };
    const handler = this.methods.get(method);
    if (!handler) return { ok: false, error: { code: 'INVALID_REQUEST', message: `unknown method: ${method}` } };
    try {
      return { ok: true, payload: (await handler(params, connection)) ?? null };
    } catch (e) {
      if (e instanceof MethodError) return { ok: false, error: e.toFrameError() };
      return { ok: false, error: { code: 'UNAVAILABLE', message: e.message } };
    }
  }

  // ---- what the snapshot and the methods report

  presence() {
    return [...this.connections.values()].filter((c) => c.hello).map((c) => ({
      instanceId: c.hello.client.instanceId ?? null,
      host: 'stand-in',
      ip: '127.0.0.1',
      mode: c.hello.client.mode ?? null,
      platform: c.hello.client.platform ?? null,
      version: c.hello.client.version ?? null,
      roles: [c.hello.role],
      scopes: c.hello.scopes,
      deviceId: c.hello.deviceId,
      ts: c.hello.atMs,
      reason: 'connect',
    }));
  }

  health() {
    return { ok: true, ts: Date.now(), durationMs: 0, channels: {}, channelOrder: [], heartbeatSeconds: 0 };
  }

  // ---- what the control API drives

  // Sends an event to every connection past its hello. `gap` skips that many
  // sequence numbers first. Returns the sequence number each one got.
  broadcast(event, payload, { gap = 0 } = {}) {
    this.methods.observeEvent(event, payload);
    const delivered = [];
    for (const connection of this.connections.values()) {
      if (!connection.hello) continue;
      connection.seq += gap + 1;
      sendJson(connection.socket, { type: 'event', event, payload, seq: connection.seq });
      delivered.push({ connection: connection.id, seq: connection.seq });
    }
    return delivered;
  }

  // 1006: the connections end without a close frame, as when the link drops.
  closeAll(code, reason) {
    for (const { socket } of this.connections.values()) {
      if (code === 1006) socket.terminate();
      else socket.close(code, reason);
    }
  }

  // The "shutdown" event, then close code 1012 (service restart) for every
  // connection. Resolves once they are closed, or after a short grace.
  shutdown({ reason = 'gateway stopping', restartExpectedMs } = {}) {
    const payload = { reason };
    if (restartExpectedMs !== undefined) payload.restartExpectedMs = restartExpectedMs;
    this.broadcast('shutdown', payload);
    const open = [...this.connections.values()].map(({ socket }) => new Promise((resolve) => {
      socket.once('close', resolve);
    }));
    this.closeAll(1012, 'service restart');
    return Promise.race([
      Promise.all(open),
      new Promise((resolve) => { setTimeout(resolve, SHUTDOWN_GRACE_MS).unref(); }),
    ]);
  }

  state() {
    return {
      connections: [...this.connections.values()].map((c) => ({
        id: c.id, hello: c.hello !== null, seq: c.seq, client: c.hello?.client ?? null,
        role: c.hello?.role ?? null, deviceId: c.hello?.deviceId ?? null, challengeNonce: c.challengeNonce,
      })),
      scenario: this.scenario,
      approvals: [...this.approvals.values()],
    };
  }
}
