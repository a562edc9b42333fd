// The control API of the WebSocket side, for tests only: set the protocol
// scenario, inject events (and sequence gaps), send "shutdown" and close,
// and read the requests the connections sent. It listens on 127.0.0.1 only,
// whatever the gateway's bind mode, and only when the environment asks for
// it (BRIMVALE_STAND_IN_CONTROL_PORT, 0 for a port the OS picks).

import http from 'node:http';
import { isPlainObject } from './common.mjs';
import { validateProtocolScenario } from './protocol.mjs';

const MAX_BODY_BYTES = 1024 * 1024;

class BadRequest extends Error {}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) reject(new BadRequest('request body too large'));
      else chunks.push(chunk);
    });
    request.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      if (text.trim() === '') return resolve({});
      try {
        const value = JSON.parse(text);
        if (!isPlainObject(value)) return reject(new BadRequest('the body must be a JSON object'));
        return resolve(value);
      } catch (e) {
        return reject(new BadRequest(`invalid JSON: ${e.message}`));
      }
    });
    request.on('error', reject);
  });
}

// 1006 is no close frame at all: the link drops (the page sees 1006).
function closeCode(value) {
  if (value === undefined) return 1000;
  if (value === 1000 || value === 1006 || (Number.isInteger(value) && value >= 3000 && value <= 4999)) return value;
  throw new BadRequest('"code" must be 1000, 1006 or 3000..4999');
}

// Routes: method and path to a handler of the parsed body.
function routes(protocol) {
  return {
    'GET /state': () => protocol.state(),
    'PUT /scenario': (body) => {
      try {
        protocol.scenario = validateProtocolScenario(body);
      } catch (e) {
        throw new BadRequest(e.message);
      }
      return { scenario: protocol.scenario };
    },
    'POST /events': (body) => {
      if (typeof body.event !== 'string' || body.event === '') throw new BadRequest('"event" must be a non-empty text');
      const gap = body.gap ?? 0;
      if (!Number.isInteger(gap) || gap < 0) throw new BadRequest('"gap" must be a whole number of skipped sequence numbers');
      return { delivered: protocol.broadcast(body.event, body.payload ?? null, { gap }) };
    },
    'POST /shutdown': async (body) => {
      if (body.reason !== undefined && typeof body.reason !== 'string') throw new BadRequest('"reason" must be a text');
      if (body.restartExpectedMs !== undefined && typeof body.restartExpectedMs !== 'number') {
        throw new BadRequest('"restartExpectedMs" must be a number');
      }
      const closed = protocol.connections.size;
      await protocol.shutdown(body);
      return { closed };
    },
    'POST /close': (body) => {
      const code = closeCode(body.code);
      const closed = protocol.connections.size;
      protocol.closeAll(code, typeof body.reason === 'string' ? body.reason : '');
      return { closed };
    },
    'GET /requests': () => ({ requests: protocol.requests }),
    // POST /call/<method>: the method as another client calls it (the test
    // reads what the stand-in holds, or changes it behind the page's back);
    // its events go to the connections, it is not recorded as their request.
    'POST /call': async (body, method) => {
      const handler = method === undefined ? undefined : protocol.methods.get(method);
      if (!handler) throw new BadRequest(`unknown method: ${method}`);
      try {
        return { result: (await handler(body, null)) ?? null };
      } catch (e) {
        throw new BadRequest(e.message);
      }
    },
    // POST /fixtures/<view>: replaces that view's state (lib/methods/<view>.mjs).
    'POST /fixtures': (body, view) => {
      try {
        if (!protocol.methods.seed(view, body)) throw new BadRequest(`no fixtures for view "${view}"`);
      } catch (e) {
        throw e instanceof BadRequest ? e : new BadRequest(e.message);
      }
      return { seeded: view };
    },
    'DELETE /requests': () => {
      protocol.requests.length = 0;
      return { requests: [] };
    },
  };
}

// Starts the control API; resolves with the server and its port.
export function startControlApi(protocol, port) {
  const table = routes(protocol);
  const server = http.createServer(async (request, response) => {
    const send = (status, value) => {
      // One request a connection: a test's client must never reuse a kept-alive
      // socket the server is closing at that moment ("other side closed").
      response.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', Connection: 'close' });
      response.end(`${JSON.stringify(value)}\n`);
    };
    // A route's last segment may be its argument: POST /fixtures/<view>, POST /call/<method>.
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    const argumentMatch = /^(\/[a-z]+)\/([A-Za-z0-9_.-]+)$/.exec(pathname);
    const [routePath, argument] = argumentMatch ? [argumentMatch[1], argumentMatch[2]] : [pathname, undefined];
    const route = table[`${request.method} ${routePath}`];
    if (!route) return send(404, { error: `no route ${request.method} ${request.url}` });
    try {
      return send(200, await route(await readBody(request), argument));
    } catch (e) {
      return send(e instanceof BadRequest ? 400 : 500, { error: e.message });
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host: '127.0.0.1', port }, () => resolve({ server, port: server.address().port }));
  });
}
