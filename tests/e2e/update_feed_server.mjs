// A local update feed for the end-to-end update: serves the files of one
// folder over HTTPS on a loopback port with the test's server certificate,
// and logs each request with its status.
//
//   node update_feed_server.mjs FOLDER PORT CERTIFICATE KEY
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [folder, port, certificate, key] = process.argv.slice(2);
if (!folder || !port || !certificate || !key) {
  console.error('usage: update_feed_server.mjs FOLDER PORT CERTIFICATE KEY');
  process.exit(2);
}
const root = path.resolve(folder);

function answer(response, status, body, type = 'text/plain') {
  response.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length });
  response.end(body);
}

const server = https.createServer({ cert: fs.readFileSync(certificate), key: fs.readFileSync(key) }, (request, response) => {
  const file = path.join(root, path.normalize(decodeURIComponent(new URL(request.url, 'https://feed').pathname)));
  let status = 200;
  if (request.method !== 'GET') {
    status = 405;
    answer(response, status, Buffer.from('GET only'));
  } else if (!file.startsWith(root + path.sep) || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) {
    status = 404;
    answer(response, status, Buffer.from('not found'));
  } else {
    const type = file.endsWith('.json') ? 'application/json' : 'application/octet-stream';
    answer(response, status, fs.readFileSync(file), type);
  }
  console.log(`${request.method} ${request.url} ${status}`);
});
server.listen(Number(port), '127.0.0.1', () => console.log(`listening on 127.0.0.1:${port}`));
process.on('SIGTERM', () => process.exit(0));
