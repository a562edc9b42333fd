// A run kept across a reconnect ends when the gateway can no longer end it
// (a new process, or no word of it within a bound), and a send that timed
// out but reached the gateway later is not unsent and is not sent twice.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { messageKey, messageText } from './chat-message';
import { readMarks } from './local-marks';
import { ChatController } from './controller';
import { RUN_WORD_MS } from './run-events';
import { storeComposer } from './composer-store';
import { SEND_TIMEOUT_MS, SEND_TIMEOUT_TEXT } from './send-queue';

const SESSION = 'agent:main:main';
const RESTARTED = 'The gateway restarted; the answer in progress was lost. Send the question again if you still need it.';
const UNCONFIRMED = 'No word came from the gateway about the answer in progress; it is taken as ended.';
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}${m.unsent ? ' (unsent)' : ''}`);

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { page, callsOf, chat };
}

/** A run that streamed `streamed`, with `queued` typed behind it. */
async function runWithQueue(streamed: string, ...queued: string[]) {
  const context = setUp();
  context.chat.message = 'first';
  await context.chat.send();
  const runId = context.chat.runId!;
  context.chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant(streamed) });
  for (const text of queued) {
    context.chat.message = text;
    await context.chat.send();
  }
  return { ...context, runId };
}

const sentTexts = (callsOf: (method: string) => Record<string, unknown>[]) => callsOf('chat.send').map((params) => params.message);

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a run kept across a reconnect', () => {
  it('ends at once, with a note, when the hello comes from a new gateway process; what streamed stays and the queue moves', async () => {
    const { chat, callsOf } = await runWithQueue('half an', 'second');
    chat.resumeRun(true);
    expect(chat.lastError).toEqual({ key: 'chat.run.restarted' });
    chat.sendNextQueued();
    expect(sentTexts(callsOf)).toEqual(['first', 'second']);
    expect(texts(chat)).toEqual(['user:first', 'assistant:half an', `assistant:${RESTARTED}`, 'user:second']);
  });

  it('ends with a note when no event of it comes within the bound, then sends the queue', async () => {
    const { chat, callsOf, runId } = await runWithQueue('half an', 'second');
    chat.resumeRun(false);
    chat.sendNextQueued();
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS - 1);
    expect([chat.runId, sentTexts(callsOf)]).toEqual([runId, ['first']]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sentTexts(callsOf)).toEqual(['first', 'second']);
    expect(texts(chat)).toEqual(['user:first', 'assistant:half an', `assistant:${UNCONFIRMED}`, 'user:second']);
    // Its final, should it come after all, takes the place of what streamed.
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('half an answer') });
    expect(texts(chat).slice(0, 2)).toEqual(['user:first', 'assistant:half an answer']);
  });

  it.each([
    ['no other run', []],
    ['the queue\'s message running', ['second']],
  ])('ended so, grows where it stands when it speaks after all (%s): its pin stays, its note stays after it', async (_, queued) => {
    const { chat, runId, callsOf } = await runWithQueue('half an', ...queued);
    chat.resumeRun(false);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    chat.togglePin(messageKey(chat.messages[1], 1));
    const running = chat.runId;
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant('half an answer, still') });
    expect(texts(chat).slice(0, 3)).toEqual(['user:first', 'assistant:half an answer, still', `assistant:${UNCONFIRMED}`]);
    expect([chat.runId, chat.stream, sentTexts(callsOf)]).toEqual([running, null, ['first', ...queued]]);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: { ...assistant('half an answer, still going'), timestamp: 7 } });
    expect(texts(chat).slice(0, 3)).toEqual(['user:first', 'assistant:half an answer, still going', `assistant:${UNCONFIRMED}`]);
    expect([...chat.pinned]).toEqual([messageKey(chat.messages[1], 1)]);
  });

  it.each([
    ['pinned', (chat: ChatController, key: string) => chat.togglePin(key), (chat: ChatController) => chat.pinned],
    ['hidden', (chat: ChatController, key: string) => chat.requestHide(key), (chat: ChatController) => chat.hidden],
  ] as const)('ended so, keeps what streamed %s when its late final takes that copy\'s place', async (kind, mark, marks) => {
    const { chat, runId } = await runWithQueue('half an');
    chat.resumeRun(false);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    mark(chat, messageKey(chat.messages[1], 1));
    chat.confirmHide(false);
    const final = { ...assistant('half an answer'), timestamp: 7 };
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: final });
    expect(texts(chat).slice(0, 2)).toEqual(['user:first', 'assistant:half an answer']);
    expect([...marks(chat)]).toEqual([messageKey(final, 1)]);
    expect([...readMarks(kind === 'pinned' ? 'pinned' : 'deleted', SESSION)]).toEqual([messageKey(final, 1)]);
  });

  it.each([
    ['a delta', { state: 'delta', message: assistant('half an ans') }],
    ['a tool call', null],
  ])('goes on, the queue waiting, once %s of it comes after the hello; a later reconnect asks again', async (_name, chatEvent) => {
    const { chat, callsOf, runId } = await runWithQueue('half an', 'second');
    chat.resumeRun(false);
    if (chatEvent) chat.handleChatEvent({ sessionKey: SESSION, runId, ...chatEvent });
    else chat.handleAgentEvent({ sessionKey: SESSION, runId, stream: 'tool', data: { phase: 'start', name: 'read', toolCallId: 't1' } });
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS * 3);
    expect([chat.runId, chat.lastError, sentTexts(callsOf)]).toEqual([runId, null, ['first']]);

    chat.resumeRun(false);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    expect(chat.runId).not.toBe(runId);
    expect(sentTexts(callsOf)).toEqual(['first', 'second']);
  });
});

describe('a send that timed out but reached the gateway', () => {
  async function timedOut() {
    const context = setUp();
    const send = context.page.defer('chat.send');
    context.chat.message = 'hello';
    void context.chat.send();
    const key = context.chat.runId!;
    await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
    expect(texts(context.chat)).toEqual(['user:hello (unsent)', `assistant:错误: ${SEND_TIMEOUT_TEXT}`]);
    return { ...context, send, key };
  }

  // The link dropped (and came back) after the time-out: the send's fate is
  // unknown, but it no longer holds the queue, and a new question runs.
  function dropLink(send: { reject(error: unknown): void }) {
    send.reject(new Error('gateway closed (1006): dropped'));
  }

  async function timedOutWithHost() {
    const { page, host, callsOf, chat } = (() => {
      const made = fakeChatPage();
      return { ...made, chat: new ChatController(made.host, async () => new Response('{}', { status: 404 })) };
    })();
    const send = page.defer('chat.send');
    chat.message = 'hello';
    void chat.send();
    const key = chat.runId!;
    await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
    return { page, host, callsOf, chat, key, send };
  }

  it('is no longer unsent once its run\'s events come, and streams as the current run to its answer', async () => {
    const { chat, key } = await timedOut();
    chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'delta', message: assistant('hi') });
    expect([chat.runId, chat.stream, chat.lastError]).toEqual([key, 'hi', null]);
    chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'final', message: assistant('hi there') });
    expect(texts(chat)).toEqual(['user:hello', 'assistant:hi there']);
    expect(sessionStorage.length).toBe(0);
  });

  it('is no longer unsent once its late acknowledgement comes', async () => {
    const { chat, send } = await timedOut();
    send.resolve({ runId: chat.messages[0].idempotencyKey, status: 'started' });
    await vi.advanceTimersByTimeAsync(0);
    expect(texts(chat)).toEqual(['user:hello']);
  });

  it('is sent again with its own idempotency key, and a resend the gateway answered already ends without word', async () => {
    const { chat, page, callsOf, key } = await timedOut();
    page.answer('chat.send', { runId: key, status: 'ok' });
    await chat.resendUnsent(key);
    expect(callsOf('chat.send').map((params) => params.idempotencyKey)).toEqual([key, key]);
    expect(texts(chat)).toEqual(['user:hello']);
    expect(chat.runId).toBe(key);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    expect(chat.runId).toBeNull();
  });

  it('sent again behind a busy run, leaves the queue when its late final comes, and is not sent', async () => {
    const { chat, page, callsOf, key, send } = await timedOut();
    dropLink(send);
    page.answer('chat.send', { status: 'started' });
    chat.message = 'other';
    await chat.send();
    const other = chat.runId!;
    await chat.resendUnsent(key);
    expect(chat.queue.map((item) => item.idempotencyKey)).toEqual([key]);
    chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'final', message: assistant('hi there') });
    expect(chat.queue).toEqual([]);
    chat.handleChatEvent({ sessionKey: SESSION, runId: other, state: 'final', message: assistant('other answer') });
    expect(sentTexts(callsOf)).toEqual(['hello', 'other']);
    expect(chat.runId).toBeNull();
    // The question comes back, before its answer.
    expect(texts(chat)).toEqual(['user:other', 'user:hello', 'assistant:hi there', 'assistant:other answer']);
  });

  it.each([
    ['a switch to another session and back', (chat: ChatController, host: { setSessionKey(key: string): void }) => {
      host.setSessionKey('agent:main:other');
      chat.resetState();
      expect(chat.messages).toEqual([]);
      host.setSessionKey(SESSION);
      chat.resetState();
    }],
    ['a sequence gap (the queue waiting for the current run goes back)', (chat: ChatController) => chat.dropQueuedOfCurrentRun()],
  ])('sent again behind a busy run, goes back to being unsent with its key, not into the composer, after %s', async (_name, leave) => {
    const { chat, page, host, callsOf, key, send } = await timedOutWithHost();
    dropLink(send);
    page.answer('chat.send', { status: 'started' });
    chat.message = 'other';
    await chat.send();
    await chat.resendUnsent(key);
    chat.message = 'a draft';
    leave(chat, host);
    expect(chat.message).toBe('a draft');
    expect(texts(chat).filter((text) => text.startsWith('user:hello'))).toEqual(['user:hello (unsent)']);
    chat.endRun();
    await chat.resendUnsent(key);
    expect(callsOf('chat.send').map((params) => params.idempotencyKey)).toEqual([key, expect.any(String), key]);
  });

  it('sent again behind a busy run, comes back after a reload of the page as unsent with its key, the draft staying the draft', async () => {
    const { chat, page, key, send } = await timedOut();
    dropLink(send);
    page.answer('chat.send', { status: 'started' });
    chat.message = 'other';
    await chat.send();
    await chat.resendUnsent(key);
    chat.message = 'a draft';
    storeComposer(chat);
    // The next page: its modules (and what they read once per page) anew.
    vi.resetModules();
    const next = fakeChatPage();
    const { ChatController: NextController } = await import('./controller');
    const reloaded = new NextController(next.host, async () => new Response('{}', { status: 404 }));
    next.page.answer('chat.history', { messages: [] });
    await reloaded.load();
    expect(reloaded.message).toBe('a draft');
    expect(texts(reloaded)).toEqual(['user:hello (unsent)', 'assistant:错误: This message was waiting to be sent again and has not been sent.']);
    await reloaded.resendUnsent(key);
    expect(next.callsOf('chat.send').map((params) => [params.message, params.idempotencyKey])).toEqual([['hello', key]]);
  });
});
