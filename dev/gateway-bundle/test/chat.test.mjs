// The chat's methods: history per session, a send acknowledged at once and
// answered by tool events, deltas and a final at the fixture's pace, abort,
// the never-acknowledge and error modes, the session actions.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome } from './helpers.mjs';
import { connectClient, startProtocolGateway } from './protocol-helpers.mjs';

const SESSION = 'agent:main:main';
const textOf = (message) => message.content.map((part) => part.text ?? '').join('');

async function chatGateway(t, fixture) {
  const gw = await startProtocolGateway(makeHome(t));
  if (fixture) assert.equal((await gw.control('POST', '/fixtures/chat', fixture)).status, 200);
  const { client } = await connectClient(gw);
  return { gw, client };
}

// Every chat event of `runId` until the run ends.
async function runEvents(client, runId) {
  const events = [];
  for (;;) {
    const frame = await client.next((f) => f.type === 'event' && (f.event === 'chat' || f.event === 'agent') && f.payload.runId === runId);
    events.push(frame);
    if (frame.event === 'chat' && frame.payload.state !== 'delta') return events;
  }
}

describe('chat methods', { concurrency: true }, () => {
  it('acknowledges a send, streams tool calls and growing deltas, then a final kept in the history', async (t) => {
    const { client } = await chatGateway(t, { reply: 'Hello there, friend', chunks: 3, paceMs: 5, tools: [{ name: 'read', args: { path: 'a' }, result: 'file text' }] });
    const ack = await client.request('chat.send', { sessionKey: SESSION, message: 'hi', deliver: false, idempotencyKey: 'run-1', attachments: [] });
    assert.deepEqual(ack.payload, { runId: 'run-1', status: 'started' });
    const events = await runEvents(client, 'run-1');
    assert.deepEqual(events.filter((e) => e.event === 'agent').map((e) => [e.payload.stream, e.payload.data.phase, e.payload.data.name]), [['tool', 'start', 'read'], ['tool', 'result', 'read']]);
    const chat = events.filter((e) => e.event === 'chat');
    assert.deepEqual(chat.map((e) => e.payload.state), ['delta', 'delta', 'delta', 'final']);
    assert.deepEqual(chat.slice(0, 3).map((e) => textOf(e.payload.message)), ['Hello t', 'Hello there, ', 'Hello there, friend']);
    const history = (await client.request('chat.history', { sessionKey: SESSION, limit: 200 })).payload.messages;
    assert.deepEqual(history.map((m) => [m.role, textOf(m), m.idempotencyKey]), [['user', 'hi', 'run-1'], ['assistant', 'Hello there, friend', undefined]]);
    assert.deepEqual((await client.request('chat.history', { sessionKey: 'agent:main:other', limit: 200 })).payload.messages, []);
  });

  it('takes a send whose idempotency key it took before as that same send: nothing new runs or is stored', async (t) => {
    const { client } = await chatGateway(t, { reply: 'once', chunks: 2, paceMs: 500 });
    const send = () => client.request('chat.send', { sessionKey: SESSION, message: 'hi', idempotencyKey: 'run-8' });
    assert.deepEqual((await send()).payload, { runId: 'run-8', status: 'started' });
    assert.deepEqual((await send()).payload, { runId: 'run-8', status: 'in_flight' });
    await runEvents(client, 'run-8');
    assert.deepEqual((await send()).payload, { runId: 'run-8', status: 'ok' });
    const history = (await client.request('chat.history', { sessionKey: SESSION })).payload.messages;
    assert.deepEqual(history.map((m) => [m.role, textOf(m)]), [['user', 'hi'], ['assistant', 'once']]);
    // No second run: its events would come before those of a later send.
    await client.request('chat.send', { sessionKey: SESSION, message: 'later', idempotencyKey: 'run-9' });
    await runEvents(client, 'run-9');
    assert.deepEqual(client.frames().filter((f) => f.event === 'chat' && f.payload.state === 'final').map((f) => f.payload.runId), ['run-8', 'run-9']);
  });

  it('aborts a run: what streamed so far is kept and "aborted" goes out', async (t) => {
    const { client } = await chatGateway(t, { reply: 'a long answer that streams slowly', chunks: 20, paceMs: 30 });
    await client.request('chat.send', { sessionKey: SESSION, message: 'go', idempotencyKey: 'run-2' });
    await client.next((f) => f.event === 'chat' && f.payload.state === 'delta');
    const aborted = await client.request('chat.abort', { sessionKey: SESSION, runId: 'run-2' });
    assert.deepEqual(aborted.payload, { ok: true, aborted: true, runIds: ['run-2'] });
    assert.equal((await client.next((f) => f.event === 'chat' && f.payload.state === 'aborted')).payload.runId, 'run-2');
    const history = (await client.request('chat.history', { sessionKey: SESSION })).payload.messages;
    assert.equal(history.length, 2);
    assert.ok('a long answer that streams slowly'.startsWith(textOf(history[1])));
    assert.equal(history[1].runId, 'run-2');
    assert.equal((await client.request('chat.abort', { sessionKey: SESSION })).payload.aborted, false);
  });

  it('with echoKeys false keeps neither the send\'s key nor a stopped answer\'s run in the history', async (t) => {
    const { client } = await chatGateway(t, { reply: 'a long answer that streams slowly', chunks: 20, paceMs: 30, echoKeys: false });
    await client.request('chat.send', { sessionKey: SESSION, message: 'go', idempotencyKey: 'run-7' });
    await client.next((f) => f.event === 'chat' && f.payload.state === 'delta');
    await client.request('chat.abort', { sessionKey: SESSION, runId: 'run-7' });
    const history = (await client.request('chat.history', { sessionKey: SESSION })).payload.messages;
    assert.deepEqual(history.map((m) => [m.role, 'idempotencyKey' in m, 'runId' in m]), [['user', false, false], ['assistant', false, false]]);
  });

  it('with storeWhileStreaming keeps the answer so far in the history, one copy its final replaces', async (t) => {
    const { client } = await chatGateway(t, { reply: 'one two three four', chunks: 4, paceMs: 5, storeWhileStreaming: true });
    await client.request('chat.send', { sessionKey: SESSION, message: 'go', idempotencyKey: 'run-10' });
    const delta = await client.next((f) => f.event === 'chat' && f.payload.state === 'delta');
    const during = (await client.request('chat.history', { sessionKey: SESSION })).payload.messages;
    assert.equal(during.length, 2);
    assert.ok(textOf(during[1]).startsWith(textOf(delta.payload.message)));
    await runEvents(client, 'run-10');
    const after = (await client.request('chat.history', { sessionKey: SESSION })).payload.messages;
    assert.deepEqual(after.map((m) => [m.role, textOf(m)]), [['user', 'go'], ['assistant', 'one two three four']]);
  });

  it('ends a run with an error, refuses a send, or never acknowledges one, as the fixture says', async (t) => {
    const { gw, client } = await chatGateway(t, { mode: 'error', errorMessage: 'model overloaded', chunks: 1, paceMs: 1 });
    await client.request('chat.send', { sessionKey: SESSION, message: 'x', idempotencyKey: 'run-3' });
    const last = (await runEvents(client, 'run-3')).at(-1).payload;
    assert.deepEqual([last.state, last.errorMessage], ['error', 'model overloaded']);

    await gw.control('POST', '/fixtures/chat', { mode: 'refuse', errorMessage: 'no model configured' });
    assert.deepEqual((await client.request('chat.send', { sessionKey: SESSION, message: 'x', idempotencyKey: 'run-4' })).error, { code: 'UNAVAILABLE', message: 'no model configured' });
    assert.equal((await client.request('chat.send', { sessionKey: SESSION, message: '  ', idempotencyKey: 'run-5' })).error.code, 'INVALID_REQUEST');

    await gw.control('POST', '/fixtures/chat', { mode: 'never-ack' });
    const pending = client.request('chat.send', { sessionKey: SESSION, message: 'x', idempotencyKey: 'run-6' });
    const health = await client.request('health');
    assert.equal(health.ok, true);
    assert.equal(await Promise.race([pending.then(() => 'answered'), new Promise((resolve) => { setImmediate(() => resolve('pending')); })]), 'pending');
  });

  it('keeps seeded histories; resets them and lists the models', async (t) => {
    const { client, gw } = await chatGateway(t, {
      sessions: [{ key: SESSION, label: 'main' }, { key: 'agent:main:work', label: 'work' }],
      histories: { 'agent:main:work': [{ role: 'user', content: 'hello', timestamp: 1 }] },
      models: [{ id: 'gpt-x', provider: 'openai' }],
    });
    assert.equal((await client.request('chat.history', { sessionKey: 'agent:main:work' })).payload.messages.length, 1);
    await client.request('sessions.reset', { key: 'agent:main:work' });
    assert.deepEqual((await client.request('chat.history', { sessionKey: 'agent:main:work' })).payload.messages, []);
    assert.deepEqual((await client.request('models.list')).payload.models, [{ id: 'gpt-x', provider: 'openai' }]);
    for (const bad of [{ mode: 'sometimes' }, { histories: [] }, { paceMs: -1 }, { sessions: [{}] }, { storeWhileStreaming: 'yes' }]) {
      assert.equal((await gw.control('POST', '/fixtures/chat', bad)).status, 400, JSON.stringify(bad));
    }
  });
});
