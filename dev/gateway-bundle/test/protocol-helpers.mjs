// Test support for the WebSocket side: a gateway with its control API, a
// frame-level client, an Ed25519 device that signs like the control UI, and
// connect parameters as the control UI builds them.

import crypto from 'node:crypto';
import WebSocket from 'ws';
import { TOKEN, freePort, startGateway } from './helpers.mjs';

export const SCOPES = ['operator.admin', 'operator.read', 'operator.write', 'operator.approvals', 'operator.pairing'];
export const CLIENT = { id: 'brimvale-control-ui', version: 'control-ui', platform: 'test', mode: 'webchat', instanceId: 'test-instance' };

// A gateway started as the client starts it, plus its control API. A port
// that someone else took between the look-up and the gateway's bind (the
// control APIs of parallel tests bind free ports too) is tried again.
export async function startProtocolGateway(h, { env = {}, bind = 'loopback' } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    const gw = startGateway(h, { port: await freePort(), bind, env: { BRIMVALE_STAND_IN_CONTROL_PORT: '0', ...env } });
    try {
      const [, controlUrl] = await gw.waitFor('stdout', /stand-in control API on (http:\/\/127\.0\.0\.1:\d+)\n/);
      return withControl(gw, controlUrl);
    } catch (e) {
      if (attempt >= 5 || !gw.out.stderr.includes('EADDRINUSE')) throw e;
    }
  }
}

function withControl(gw, controlUrl) {
  const control = async (method, route, body) => {
    const response = await fetch(`${controlUrl}${route}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  };
  return { ...gw, controlUrl, control, wsUrl: `ws://127.0.0.1:${gw.port}` };
}

// A WebSocket client that keeps every frame it received; `next(match)` waits
// for the first frame not yet taken that satisfies `match`.
export function openClient(url, { origin } = {}) {
  const socket = new WebSocket(url, origin ? { origin } : {});
  const frames = [];
  const waiters = [];
  let closed = null;
  const offer = () => {
    for (let i = waiters.length - 1; i >= 0; i -= 1) {
      const waiter = waiters[i];
      const index = frames.findIndex((f) => !f.taken && waiter.match(f.frame));
      if (index >= 0) {
        frames[index].taken = true;
        waiters.splice(i, 1);
        waiter.resolve(frames[index].frame);
      } else if (closed) {
        waiters.splice(i, 1);
        waiter.reject(new Error(`socket closed (${closed.code}) before a matching frame; got ${JSON.stringify(frames.map((f) => f.frame))}`));
      }
    }
  };
  socket.on('message', (data) => {
    frames.push({ frame: JSON.parse(data.toString()), taken: false });
    offer();
  });
  const closedPromise = new Promise((resolve) => {
    socket.on('close', (code, reason) => {
      closed = { code, reason: reason.toString() };
      offer();
      resolve(closed);
    });
  });
  socket.on('error', () => {});
  const opened = new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  const next = (match) => new Promise((resolve, reject) => {
    waiters.push({ match, resolve, reject });
    offer();
  });
  const request = async (method, params = {}) => {
    const id = crypto.randomUUID();
    socket.send(JSON.stringify({ type: 'req', id, method, params }));
    return next((f) => f.type === 'res' && f.id === id);
  };
  return {
    socket,
    opened,
    closed: closedPromise,
    frames: () => frames.map((f) => f.frame),
    next,
    event: (name) => next((f) => f.type === 'event' && f.event === name),
    request,
    challenge: () => next((f) => f.type === 'event' && f.event === 'connect.challenge').then((f) => f.payload.nonce),
    close: () => socket.close(),
  };
}

// An Ed25519 device as the control UI keeps it: the id is the hex SHA-256 of
// the raw public key, the key travels in base64url without padding.
export function makeDevice() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  return {
    id: crypto.createHash('sha256').update(raw).digest('hex'),
    publicKey: raw.toString('base64url'),
    sign: (text) => crypto.sign(null, Buffer.from(text, 'utf8'), privateKey).toString('base64url'),
  };
}

// Connect parameters as the control UI sends them. `sign` changes what goes
// into the signing text (for forged signatures), `device` null leaves the
// block out.
export function connectParams({
  device = null, nonce = '', auth, signedAt = Date.now(), sign = {}, client = CLIENT, role = 'operator', scopes = SCOPES,
} = {}) {
  const params = { minProtocol: 3, maxProtocol: 3, client, role, scopes, caps: ['tool-events'], userAgent: 'node-test', locale: 'en' };
  if (auth) params.auth = auth;
  if (device) {
    const fields = { deviceId: device.id, clientId: client.id, mode: client.mode, role, scopes: scopes.join(','), signedAt, token: auth?.token ?? '', nonce, ...sign };
    const text = ['v2', fields.deviceId, fields.clientId, fields.mode, fields.role, fields.scopes, fields.signedAt, fields.token, fields.nonce].join('|');
    params.device = { id: device.id, publicKey: device.publicKey, signature: device.sign(text), signedAt, nonce };
  }
  return params;
}

// Opens a socket, waits for the challenge and connects with the shared token
// (unless `auth` says otherwise); resolves with the client and the response.
export async function connectClient(gw, { device = null, auth = { token: TOKEN }, origin } = {}) {
  const client = openClient(gw.wsUrl, { origin });
  const nonce = await client.challenge();
  const response = await client.request('connect', connectParams({ device, nonce, auth }));
  return { client, response };
}
