// The configuration and channel methods the control UI's editor and channel
// view use: the document with its hash and the refusal of a stale base hash,
// channel status with accounts, the WhatsApp QR log-in, and the Nostr
// profile routes of the HTTP side.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TOKEN, makeHome } from './helpers.mjs';
import { connectClient, startProtocolGateway } from './protocol-helpers.mjs';

const BUNDLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

async function operator(t) {
  const h = makeHome(t);
  const gw = await startProtocolGateway(h);
  const { client, response } = await connectClient(gw);
  assert.equal(response.ok, true, JSON.stringify(response.error));
  const call = async (method, params = {}) => client.request(method, params);
  return { h, gw, call };
}

describe('view methods', { concurrency: true }, () => {
  it('saves the configuration only on the current base hash', async (t) => {
    const { h, gw, call } = await operator(t);
    assert.equal((await gw.control('POST', '/fixtures/config', { document: { gateway: { port: 1 } } })).status, 200);
    const schema = (await call('config.schema')).payload;
    assert.equal(schema.uiHints['channels.wecom.encodingAesKey'].sensitive, true);
    assert.ok(schema.schema.properties.channels);
    const first = (await call('config.get')).payload;
    assert.deepEqual(first.config, { gateway: { port: 1 } });
    assert.equal(first.valid, true);
    assert.match(first.hash, /^[0-9a-f]{64}$/);

    const saved = await call('config.set', { raw: '{"gateway":{"port":2}}', baseHash: first.hash });
    assert.equal(saved.ok, true, JSON.stringify(saved.error));
    const stale = await call('config.set', { raw: '{"gateway":{"port":3}}', baseHash: first.hash });
    assert.equal(stale.ok, false);
    assert.match(stale.error.message, /config changed since last load/);
    const noHash = await call('config.apply', { raw: '{}', sessionKey: 'main' });
    assert.match(noHash.error.message, /base hash required/);
    const notJson = await call('config.set', { raw: '{', baseHash: saved.payload.hash });
    assert.match(notJson.error.message, /^invalid config: /);

    // Another client (a command-line call) changes the file: the hash moves.
    const cli = spawnSync(process.execPath, [path.join(BUNDLE, 'brimvale.mjs'), 'config', 'set', 'gateway.port', '4'], { env: h.env(), encoding: 'utf8' });
    assert.equal(cli.status, 0, cli.stderr);
    const after = (await call('config.get')).payload;
    assert.equal(after.config.gateway.port, 4);
    assert.notEqual(after.hash, saved.payload.hash);
    const applied = await call('config.apply', { raw: '{"gateway":{"port":5}}', baseHash: after.hash, sessionKey: 'main' });
    assert.equal(applied.payload.restart.scheduled, true);
    assert.equal((await call('config.openFile')).payload.path, after.path);
  });

  it('reports channels with accounts and runs the QR log-in to the log-out', async (t) => {
    const { call } = await operator(t);
    const status = (await call('channels.status', { probe: true, timeoutMs: 8000 })).payload;
    assert.deepEqual(status.channelOrder, ['whatsapp', 'telegram', 'nostr']);
    assert.equal(status.channels.telegram.probe.ok, true);
    assert.equal(status.channelAccounts.telegram[0].accountId, 'default');
    const start = (await call('web.login.start', { force: false, timeoutMs: 30000 })).payload;
    assert.match(start.qrDataUrl, /^data:image\/png;base64,/);
    assert.equal((await call('web.login.wait', { timeoutMs: 120000 })).payload.connected, true);
    assert.equal((await call('channels.status')).payload.channels.whatsapp.linked, true);
    assert.deepEqual((await call('channels.logout', { channel: 'whatsapp' })).payload, { channel: 'whatsapp', cleared: true });
    assert.equal((await call('channels.status')).payload.channels.whatsapp.connected, false);
    assert.equal((await call('channels.logout', { channel: 'nope' })).ok, false);
  });

  it('saves and imports a Nostr profile over HTTP for loopback callers with the token', async (t) => {
    const { gw, call } = await operator(t);
    const url = `http://127.0.0.1:${gw.port}/api/channels/nostr/default/profile`;
    const send = (method, target, body, token = TOKEN) => fetch(target, {
      method,
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then(async (response) => ({ status: response.status, body: await response.json() }));

    assert.equal((await send('PUT', url, { name: 'x' }, '')).status, 401);
    assert.equal((await send('PUT', url, { name: 'x' }, 'wrong')).status, 401);
    assert.equal((await send('PUT', url, { picture: 'http://plain' })).status, 400);
    assert.equal((await send('PUT', url, { evil: 'x' })).status, 400);
    assert.equal((await send('PUT', url.replace('/default/', '/other/'), { name: 'x' })).status, 404);
    assert.equal((await send('POST', url, { name: 'x' })).status, 405);
    const saved = await send('PUT', url, { name: 'brim', about: 'hi', picture: 'https://example.org/a.png' });
    assert.deepEqual(saved, { status: 200, body: { ok: true, persisted: true, profile: { name: 'brim', about: 'hi', picture: 'https://example.org/a.png' } } });
    assert.deepEqual((await call('channels.status')).payload.channelAccounts.nostr[0].profile.name, 'brim');
    const imported = await send('POST', `${url}/import`, {});
    assert.equal(imported.body.imported.name, 'relay-name');
  });
});
