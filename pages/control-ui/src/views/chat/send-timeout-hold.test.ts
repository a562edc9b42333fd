// A send whose acknowledgement timed out while its request is still
// unanswered may yet run at the gateway: nothing queued goes out until its
// fate shows (its answer, its events, an answer to a later request, the
// connection's close, the user's resend or Stop of it). One run at a time:
// a dismissal or an edit of it does not end the hold. A switch of session
// gives the queue back to the composer; the hold stays with its session
// (session-return.test.ts).
import { render } from 'lit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { gatewayError } from '../../../test/support/views/fake-view-app';
import { messageText } from './chat-message';
import { ChatController } from './controller';
import { SEND_SETTLE_MS, SEND_TIMEOUT_MS } from './send-queue';
import { renderChat } from './view';

const SESSION = 'agent:main:main';
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}${m.unsent ? ' (unsent)' : ''}`);
const final = (runId: string, text: string) => ({ sessionKey: SESSION, runId, state: 'final', message: assistant(text) });

/** "one" sent into a gateway that does not answer, "two" queued behind it, and the send's time-out passed. */
async function heldBehindTimedOutSend() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  const first = page.defer('chat.send');
  // The check whether the gateway is awake, asked at the time-out.
  const probe = page.defer('health');
  chat.message = 'one';
  void chat.send();
  const key = chat.runId!;
  chat.message = 'two';
  await chat.send();
  await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
  // Later sends are answered at once.
  page.answer('chat.send', { ok: true });
  const sent = () => callsOf('chat.send').map((params) => params.message);
  return { page, host, chat, first, probe, key, sent };
}

type Held = Awaited<ReturnType<typeof heldBehindTimedOutSend>>;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a send that timed out while its request is unanswered', () => {
  it('holds the queue: the message is unsent, the queued one stays queued and the composer queues', async () => {
    const { chat, sent } = await heldBehindTimedOutSend();
    await vi.advanceTimersByTimeAsync(10 * SEND_TIMEOUT_MS);
    expect(sent()).toEqual(['one']);
    expect(chat.queue.map((item) => item.text)).toEqual(['two']);
    expect(texts(chat)[0]).toBe('user:one (unsent)');
    expect([chat.runId, chat.busy]).toEqual([null, true]);
  });

  it.each<[string, (held: Held) => void | Promise<void>, string[], string[]]>([
    // The run is the current one again; the queue waits for its end.
    ['its late acknowledgement, then its final', async ({ chat, first, key }) => {
      first.resolve({ ok: true });
      await vi.advanceTimersByTimeAsync(0);
      expect([chat.runId, chat.queue.length]).toEqual([key, 1]);
      chat.handleChatEvent(final(key, 'answer one'));
    }, ['one', 'two'], ['user:one', 'assistant:answer one', 'user:two']],
    ['its events, then its final', async ({ chat, key }) => {
      chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('answer') });
      expect([chat.runId, chat.queue.length]).toEqual([key, 1]);
      chat.handleChatEvent(final(key, 'answer one'));
    }, ['one', 'two'], ['user:one', 'assistant:answer one', 'user:two']],
    ['its final alone', ({ chat, key }) => chat.handleChatEvent(final(key, 'answer one')),
      ['one', 'two'], ['user:one', 'assistant:answer one', 'user:two']],
    ['its error answer', ({ first }) => first.reject(gatewayError('UNAVAILABLE', 'no model')),
      ['one', 'two'], ['user:one (unsent)', 'assistant:错误: 请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）', 'user:two']],
    // The queue goes at the next hello, as after any drop.
    ['the connection\'s close, then a hello', async ({ chat, page, host, first }) => {
      const client = host.gatewayClient();
      page.disconnect();
      first.reject(new Error('gateway closed (1006): dropped'));
      await vi.advanceTimersByTimeAsync(0);
      expect(chat.busy).toBe(false);
      host.gatewayClient = () => client;
      chat.resumeRun();
      chat.sendNextQueued();
    }, ['one', 'two'], ['user:one (unsent)', 'assistant:错误: 请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）', 'user:two']],
    // Sent again under its key, before the queue; the queue then waits for it.
    ['its resend', async ({ chat, key }) => {
      await chat.resendUnsent(key);
      expect(chat.runId).toBe(key);
      chat.handleChatEvent(final(key, 'answer one'));
    }, ['one', 'one', 'two'], ['user:one', 'assistant:answer one', 'user:two']],
    // Awake and answering, but not the send, for a while: it did not take it.
    ['the gateway\'s answer to a later request, and a while', async ({ probe }) => {
      probe.resolve({ ok: true });
      await vi.advanceTimersByTimeAsync(SEND_SETTLE_MS);
    }, ['one', 'two'], ['user:one (unsent)', 'assistant:错误: 请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）', 'user:two']],
  ])('lets the queue go after %s', async (_name, release, sentAfter, thread) => {
    const held = await heldBehindTimedOutSend();
    await release(held);
    await vi.advanceTimersByTimeAsync(0);
    expect(held.sent()).toEqual(sentAfter);
    expect(held.chat.queue).toEqual([]);
    expect(texts(held.chat)).toEqual(thread);
  });

  // The gateway may yet run it: what is sent meanwhile waits for its fate.
  it.each<[string, (held: Held) => void]>([
    ['its dismissal', ({ chat, key }) => chat.dismissUnsent(key)],
    ['taking it back into the composer', ({ chat, key }) => chat.editUnsent(key)],
  ])('keeps the queue held after %s, and the send runs as the current run should the gateway take it', async (_name, leave) => {
    const held = await heldBehindTimedOutSend();
    const { chat, first, key, sent } = held;
    leave(held);
    await vi.advanceTimersByTimeAsync(0);
    // Its message left the thread: so does its error.
    expect([sent(), chat.queue.length, chat.busy, chat.stoppable, chat.lastError]).toEqual([['one'], 1, true, true, null]);
    first.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    // Taken after all: its time-out error no longer holds.
    expect([sent(), chat.runId, chat.lastError]).toEqual([['one'], key, null]);
    chat.handleChatEvent(final(key, 'answer one'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'two']);
  });

  it('does not ask again what the user took back into the composer and sent unchanged, should the gateway take the first send', async () => {
    const held = await heldBehindTimedOutSend();
    const { chat, first, key, sent } = held;
    chat.removeQueued(chat.queue[0].id);
    chat.editUnsent(key);
    await chat.send();
    expect(chat.queue.map((item) => item.text)).toEqual(['one']);
    first.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    chat.handleChatEvent(final(key, 'answer one'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one']);
    expect([texts(chat), chat.queue, chat.message]).toEqual([['user:one', 'assistant:answer one'], [], '']);
  });

  // A gateway that repeats no keys: only the history tells whose question its copy of "one" is.
  it('sends the same text typed again behind a dismissed send the gateway takes late only once the history placed that send\'s answer', async () => {
    const held = await heldBehindTimedOutSend();
    const { page, chat, first, key, sent } = held;
    chat.removeQueued(chat.queue[0].id);
    chat.dismissUnsent(key);
    chat.message = 'one';
    await chat.send();
    const history = page.defer('chat.history');
    first.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    chat.handleChatEvent(final(key, 'answer one'));
    await vi.advanceTimersByTimeAsync(0);
    expect([sent(), chat.queue.length]).toEqual([['one'], 1]);

    const at = Date.now();
    history.resolve({ messages: [{ role: 'user', content: [{ type: 'text', text: 'one' }], timestamp: at }, { ...assistant('answer one'), timestamp: at }] });
    await vi.advanceTimersByTimeAsync(0);
    expect([sent(), chat.queue.length]).toEqual([['one', 'one'], 0]);
    chat.handleChatEvent(final(chat.runId!, 'answer two'));
    expect(texts(chat)).toEqual(['user:one', 'assistant:answer one', 'user:one', 'assistant:answer two']);
  });

  it('follows a run another client starts while the history placing a final is on its way, and sends the queue only after that run', async () => {
    const { page, chat, first, key, sent } = await heldBehindTimedOutSend();
    chat.dismissUnsent(key);
    const history = page.defer('chat.history');
    first.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    chat.handleChatEvent(final(key, 'answer one'));
    await vi.advanceTimersByTimeAsync(0);
    chat.handleChatEvent({ sessionKey: SESSION, runId: 'another-client', state: 'delta', message: assistant('three so') });
    expect(chat.runId).toBe('another-client');

    history.resolve({ messages: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect([sent(), chat.queue.length]).toEqual([['one'], 1]);
    chat.handleChatEvent(final('another-client', 'three so far'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'two']);
  });

  // Woken from a pause with both waiting, a gateway may answer the check before a send whose handling waits on other work.
  it.each<[string, (held: Held) => void]>([
    ['its acknowledgement comes', ({ first }) => first.resolve({ ok: true })],
    ['its events come', ({ chat, key }) => chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('answer') })],
  ])('holds the queue when %s shortly after the gateway answered the check', async (_name, taken) => {
    const held = await heldBehindTimedOutSend();
    const { chat, probe, key, sent } = held;
    probe.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(SEND_SETTLE_MS / 5);
    taken(held);
    await vi.advanceTimersByTimeAsync(SEND_SETTLE_MS);
    expect([sent(), chat.runId, chat.queue.length]).toEqual([['one'], key, 1]);
    chat.handleChatEvent(final(key, 'answer one'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'two']);
  });

  // Sent from there it would be answered twice; a draft the user changed is theirs.
  it.each<[string, (held: Held) => void, string, string]>([
    ['its late acknowledgement', ({ first }) => first.resolve({ ok: true }), 'one\n\ntyped since', 'typed since'],
    ['its events', ({ chat, key }) => chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('answer') }), 'one\n\ntyped since', 'typed since'],
    ['its late acknowledgement, the draft changed', ({ first }) => first.resolve({ ok: true }), 'one, changed', 'one, changed'],
  ])('takes the message the user took back into the composer out of it again at %s, and shows it sent', async (_name, taken, typed, left) => {
    const held = await heldBehindTimedOutSend();
    const { chat, key, sent } = held;
    chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
    chat.editUnsent(key);
    expect(chat.message).toBe('one');
    chat.message = typed;
    await vi.advanceTimersByTimeAsync(0);
    taken(held);
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.message).toBe(left);
    expect(chat.attachments).toHaveLength(1);
    expect(texts(chat)).toContain('user:one');
    // It runs: what was queued waits for its end.
    expect([sent(), chat.runId]).toEqual([['one'], key]);
  });

  // Sent again and timed out again: what the first request's fate says does not answer the second.
  it.each<[string, (held: Held) => void]>([
    ['the first request\'s error answer', ({ first }) => first.reject(gatewayError('UNAVAILABLE', 'busy'))],
    ['the answer to the check asked at the first time-out', ({ probe }) => probe.resolve({ ok: true })],
  ])('holds the queue again behind its resend that timed out, through %s', async (_name, earlier) => {
    const held = await heldBehindTimedOutSend();
    const { chat, page, key, sent } = held;
    const again = page.defer('chat.send');
    page.defer('health');
    void chat.resendUnsent(key);
    await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
    earlier(held);
    await vi.advanceTimersByTimeAsync(0);
    expect([sent(), chat.busy]).toEqual([['one', 'one'], true]);
    again.reject(gatewayError('UNAVAILABLE', 'busy'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'one', 'two']);
  });

  // Its events may have been lost in the gap, as a run's may: what waits for it is not sent unseen.
  it('gives what waits for it back to the composer on a sequence gap, also what was queued during the hold', async () => {
    const { chat, page, first, sent } = await heldBehindTimedOutSend();
    chat.message = 'three';
    await chat.send();
    chat.dropQueuedOfCurrentRun();
    page.disconnect();
    first.reject(new Error('gateway closed (4000): gap'));
    await vi.advanceTimersByTimeAsync(0);
    chat.sendNextQueued();
    expect([chat.queue, chat.message]).toEqual([[], 'two\n\nthree']);
    expect(sent()).toEqual(['one']);
  });

  it('gives the queue back to the composer on a switch of session, and a late acknowledgement there sends nothing', async () => {
    const { chat, host, first, sent } = await heldBehindTimedOutSend();
    host.setSessionKey('agent:main:other');
    chat.resetState();
    expect([chat.busy, chat.message]).toEqual([false, 'two']);
    first.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect([chat.runId, chat.busy]).toEqual([null, false]);
    expect(sent()).toEqual(['one']);
  });
});

describe('a stop while a send is held', () => {
  const NOT_RUNNING = 'Stopped. The gateway was not running this message; it stays unsent until you send it again.';
  const stopShown = (chat: ChatController) => {
    const shown = document.createElement('div');
    render(renderChat(chat), shown);
    return shown.querySelector('.chat-composer__stop') !== null;
  };
  const stops = [
    ['the word "stop" typed', async (chat: ChatController) => { chat.message = 'stop'; await chat.send(); }],
    ['the Stop button', (chat: ChatController) => chat.abort()],
  ] as const;
  // What the gateway answers to the abort of the held send, and what the thread then shows.
  const TIMED_OUT = 'assistant:错误: 请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';
  const answers = [
    ['runs nothing of it', { ok: true, aborted: false }, ['user:one (unsent)', TIMED_OUT, `assistant:${NOT_RUNNING}`, 'user:two']],
    ['stopped it', { ok: true, aborted: true }, ['user:one', 'user:two']],
  ] as const;
  const cases = stops.flatMap(([how, stop]) => answers.map(([said, answer, thread]) => [how, said, stop, answer, thread] as const));

  it.each(cases)('%s stops that send, not the session, and the gateway\'s answer that it %s ends the hold', async (_how, _said, stop, answer, thread) => {
    const { page, chat, key, sent } = await heldBehindTimedOutSend();
    expect(stopShown(chat)).toBe(true);
    const aborted = page.defer('chat.abort');
    await vi.advanceTimersByTimeAsync(0);
    const stopping = stop(chat);
    expect(page.requests.filter((request) => request.method === 'chat.abort').map((request) => request.params)).toEqual([{ sessionKey: SESSION, runId: key }]);
    expect(sent()).toEqual(['one']);
    aborted.resolve(answer);
    await stopping;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'two']);
    expect(texts(chat)).toEqual(thread);
  });

  it.each<[string, (held: Held) => void]>([
    ['its late acknowledgement', ({ first }) => first.resolve({ ok: true })],
    ['its events', ({ chat, key }) => chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('answer') })],
  ])('stops the held send again when the gateway, which ran nothing of it at the stop, shows %s', async (_name, taken) => {
    const held = await heldBehindTimedOutSend();
    const { page, chat, key } = held;
    page.answer('chat.abort', { ok: true, aborted: false });
    await chat.abort();
    await vi.advanceTimersByTimeAsync(0);
    const aborts = () => page.requests.filter((request) => request.method === 'chat.abort').map((request) => request.params);
    taken(held);
    await vi.advanceTimersByTimeAsync(0);
    taken(held);
    await vi.advanceTimersByTimeAsync(0);
    expect(aborts()).toEqual([{ sessionKey: SESSION, runId: key }, { sessionKey: SESSION, runId: key }]);
  });

  it('does not stop the held send once the user sent it again', async () => {
    const { page, chat, key } = await heldBehindTimedOutSend();
    page.answer('chat.abort', { ok: true, aborted: false });
    await chat.abort();
    await vi.advanceTimersByTimeAsync(0);
    await chat.resendUnsent(key);
    chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('answer') });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.requests.filter((request) => request.method === 'chat.abort')).toHaveLength(1);
  });
});
