// A program that binds a port the gateway left and plays a gateway's first
// step: it answers every HTTP request with a page, completes every WebSocket
// handshake and sends a "connect.challenge". It prints one JSON line per thing
// it received: {"listening":true}, {"http": head}, {"upgrade": head} and
// {"frame": text} (client frames unmasked), so that a test can look for a
// secret in all of it. Built-ins only: it may run as another user.
//
//   node port_squatter.mjs PORT [ADDRESS]
import crypto from 'node:crypto';
import http from 'node:http';

const [port, address = '127.0.0.1'] = process.argv.slice(2);
const say = (record) => process.stdout.write(`${JSON.stringify(record)}\n`);
const WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function textFrame(text) {
  const payload = Buffer.from(text, 'utf8');
  const head = payload.length < 126 ? Buffer.from([0x81, payload.length]) : Buffer.from([0x81, 126, payload.length >> 8, payload.length & 255]);
  return Buffer.concat([head, payload]);
}

// Reads complete frames off `buffer`; answers the rest.
function readFrames(buffer, onFrame) {
  for (;;) {
    if (buffer.length < 2) return buffer;
    const opcode = buffer[0] & 0x0f;
    const masked = (buffer[1] & 0x80) !== 0;
    let length = buffer[1] & 0x7f;
    let at = 2;
    if (length === 126) {
      if (buffer.length < 4) return buffer;
      length = buffer.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return buffer;
      length = Number(buffer.readBigUInt64BE(2));
      at = 10;
    }
    const maskAt = at;
    if (masked) at += 4;
    if (buffer.length < at + length) return buffer;
    const payload = Buffer.from(buffer.subarray(at, at + length));
    if (masked) for (let i = 0; i < payload.length; i += 1) payload[i] ^= buffer[maskAt + (i % 4)];
    onFrame(opcode, payload);
    buffer = buffer.subarray(at + length);
  }
}

const server = http.createServer((request, response) => {
  say({ http: `${request.method} ${request.url} ${JSON.stringify(request.headers)}` });
  response.writeHead(200, { 'content-type': 'text/html' });
  response.end('<html><body>squatter</body></html>');
});
server.on('upgrade', (request, socket, head) => {
  say({ upgrade: `${request.method} ${request.url} ${JSON.stringify(request.headers)}` });
  const accept = crypto.createHash('sha1').update(`${request.headers['sec-websocket-key']}${WS_GUID}`).digest('base64');
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.write(textFrame(JSON.stringify({ type: 'event', event: 'connect.challenge', payload: { nonce: crypto.randomUUID(), ts: Date.now() } })));
  let pending = head;
  socket.on('data', (chunk) => {
    pending = readFrames(Buffer.concat([pending, chunk]), (opcode, payload) => say({ frame: payload.toString('utf8'), opcode }));
  });
  socket.on('error', () => {});
});
server.listen(Number(port), address, () => say({ listening: true }));
