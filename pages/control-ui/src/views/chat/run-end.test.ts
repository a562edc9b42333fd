// A run ends once in the page: a final delivered twice is one answer, and an
// abort the gateway acknowledged ends the run even when no "aborted" follows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { messageText, messageToolCalls } from './chat-message';
import { ChatController } from './controller';
import { ABORT_SETTLE_MS, RUN_WORD_MS } from './run-events';
import { ABORT_TIMEOUT_MS } from './send-queue';

const SESSION = 'agent:main:main';
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}`);

async function withRun(streamed: string) {
  const { page, callsOf, host } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  chat.message = 'hello';
  await chat.send();
  const runId = chat.runId!;
  chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant(streamed) });
  return { chat, page, callsOf, runId };
}

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a run\'s end delivered again', () => {
  it.each([
    ['a final with its message', true],
    ['a final without a message (the streamed text is the answer)', false],
  ])('%s shows the answer once', async (_name, withMessage) => {
    const { chat, runId } = await withRun('the answer');
    const final = { sessionKey: SESSION, runId, state: 'final', ...(withMessage ? { message: assistant('the answer') } : {}) };
    chat.handleChatEvent(final);
    chat.handleChatEvent(final);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' });
    expect(texts(chat)).toEqual(['user:hello', 'assistant:the answer']);
  });

  it('shows another run\'s final once, and that run\'s answer still once after this run ends', async () => {
    const { chat, runId } = await withRun('mine');
    const theirs = { sessionKey: SESSION, runId: 'elsewhere', state: 'final', message: assistant('theirs') };
    chat.handleChatEvent(theirs);
    chat.handleChatEvent(theirs);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('mine') });
    chat.handleChatEvent(theirs);
    expect(texts(chat)).toEqual(['user:hello', 'assistant:theirs', 'assistant:mine']);
  });
});

describe('an abort the gateway acknowledged', () => {
  it('ends the run after a short wait when no "aborted" event comes, keeps what streamed and sends the queue', async () => {
    vi.useFakeTimers();
    const { chat, callsOf, runId } = await withRun('half an');
    chat.message = 'next';
    await chat.send();
    expect(chat.queue.map((item) => item.text)).toEqual(['next']);
    await chat.abort();
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId }]);
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS - 1);
    expect(chat.runId).toBe(runId);
    await vi.advanceTimersByTimeAsync(1);
    expect(texts(chat).slice(0, 2)).toEqual(['user:hello', 'assistant:half an']);
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['hello', 'next']);
    // A late final of the stopped run is not a second answer.
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('half an answer') });
    expect(texts(chat).filter((text) => text.startsWith('assistant:'))).toEqual(['assistant:half an']);
  });

  it('ends the run once when its "aborted" event comes within the wait', async () => {
    vi.useFakeTimers();
    const { chat, runId } = await withRun('half');
    chat.message = 'stop';
    await chat.send();
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' });
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS);
    expect(texts(chat)).toEqual(['user:hello', 'assistant:half']);
    expect(chat.runId).toBeNull();
  });

  it('that said it had no such run while the send was on its way asks again once the send is acknowledged, and the queue waits for that stop', async () => {
    vi.useFakeTimers();
    const { page, callsOf, host } = fakeChatPage();
    const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
    const sending = page.defer('chat.send');
    chat.message = 'hello';
    void chat.send();
    const runId = chat.runId!;
    chat.message = 'next';
    await chat.send();
    page.answer('chat.abort', { ok: true, aborted: false, runIds: [] });
    await chat.abort();
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS * 2);
    expect([chat.runId, callsOf('chat.send').map((params) => params.message)]).toEqual([runId, ['hello']]);

    page.answer('chat.abort', { ok: true, aborted: true, runIds: [runId] });
    sending.resolve({ runId, status: 'started' });
    await vi.advanceTimersByTimeAsync(0);
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId }, { sessionKey: SESSION, runId }]);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant('half') });
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' });
    expect(texts(chat)).toEqual(['user:hello', 'assistant:half', 'user:next']);
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['hello', 'next']);
  });

  it('leaves the run going when the gateway refused the abort', async () => {
    vi.useFakeTimers();
    const { chat, page, runId } = await withRun('still going');
    page.fail('chat.abort', new Error('not now'));
    await chat.abort();
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS * 2);
    expect([chat.runId, chat.lastError]).toEqual([runId, 'not now']);
  });
});

describe('an abort the gateway does not answer (paused, hung)', () => {
  const STOP_UNANSWERED = 'The gateway did not answer the stop in time; the answer is taken as stopped here. Queued messages wait until the gateway shows it ended.';
  const sent = (callsOf: (method: string) => Record<string, unknown>[]) => callsOf('chat.send').map((params) => params.message);

  /** A run that streamed "half an" with "next" queued behind it, whose Stop went unanswered. */
  async function stopUnanswered() {
    vi.useFakeTimers();
    const context = await withRun('half an');
    context.chat.message = 'next';
    await context.chat.send();
    const aborting = context.page.defer('chat.abort');
    void context.chat.abort();
    await vi.advanceTimersByTimeAsync(ABORT_TIMEOUT_MS - 1);
    expect(context.chat.runId).toBe(context.runId);
    await vi.advanceTimersByTimeAsync(1);
    expect([context.chat.runId, context.chat.lastError]).toEqual([null, { key: 'chat.run.stopUnanswered' }]);
    expect(texts(context.chat)).toEqual(['user:hello', 'assistant:half an', `assistant:${STOP_UNANSWERED}`]);
    // The gateway may still run it: nothing queued goes out meanwhile, however long.
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS * 2);
    expect(sent(context.callsOf)).toEqual(['hello']);
    return { ...context, aborting };
  }

  it('ends the run with a note; its late final takes the streamed copy\'s place once, then the queue moves', async () => {
    const { chat, callsOf, runId } = await stopUnanswered();
    // A delta the gateway sent before it saw the stop leaves what showed at the stop as it was.
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant('half an ans') });
    expect(texts(chat)).toEqual(['user:hello', 'assistant:half an', `assistant:${STOP_UNANSWERED}`]);
    const final = { sessionKey: SESSION, runId, state: 'final', message: assistant('half an answer') };
    chat.handleChatEvent(final);
    chat.handleChatEvent(final);
    expect(texts(chat)).toEqual(['user:hello', 'assistant:half an answer', `assistant:${STOP_UNANSWERED}`, 'user:next']);
    expect(sent(callsOf)).toEqual(['hello', 'next']);
  });

  it.each([
    ['its "aborted" event', async ({ chat, runId }: Stopped) => chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' }), 0],
    ['the abort\'s late acknowledgement', async ({ aborting }: Stopped) => aborting.resolve({ ok: true }), ABORT_SETTLE_MS],
    // A hello is followed by a send of the queue's next message.
    ['a hello from a new gateway process', async ({ chat }: Stopped) => {
      chat.resumeRun(true);
      chat.sendNextQueued();
    }, 0],
    ['a hello from the same gateway, which answers the stop asked again', async ({ chat, page }: Stopped) => {
      page.answer('chat.abort', { ok: true });
      chat.resumeRun(false);
      chat.sendNextQueued();
    }, ABORT_SETTLE_MS],
  ])('sends the queue after %s', async (_name, word, settle) => {
    const stopped = await stopUnanswered();
    await word(stopped);
    await vi.advanceTimersByTimeAsync(0);
    if (settle > 0) {
      expect(sent(stopped.callsOf)).toEqual(['hello']);
      await vi.advanceTimersByTimeAsync(settle);
    }
    expect(sent(stopped.callsOf)).toEqual(['hello', 'next']);
    expect(texts(stopped.chat).slice(0, 2)).toEqual(['user:hello', 'assistant:half an']);
  });
});

type Stopped = Awaited<ReturnType<typeof withRun>> & { aborting: { resolve: (value: unknown) => void } };

describe('a run\'s tool calls', () => {
  const toolEvent = (runId: string, data: Record<string, unknown>) => ({ sessionKey: SESSION, runId, stream: 'tool', data });
  const shown = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageToolCalls(m).map((call) => call.name).join(',') || messageText(m)}`);

  it.each([
    ['a final', (runId: string) => ({ sessionKey: SESSION, runId, state: 'final', message: assistant('the answer') }), 'the answer'],
    ['a stop', (runId: string) => ({ sessionKey: SESSION, runId, state: 'aborted' }), 'streamed so far'],
    ['an error', (runId: string) => ({ sessionKey: SESSION, runId, state: 'error', errorMessage: 'boom' }), null],
  ])('stay in the thread, before the answer, after %s', async (_name, end, answer) => {
    const { chat, runId } = await withRun('streamed so far');
    chat.handleAgentEvent(toolEvent(runId, { phase: 'start', name: 'read_file', toolCallId: 't1', args: { path: 'a.txt' } }));
    chat.handleAgentEvent(toolEvent(runId, { phase: 'result', name: 'read_file', toolCallId: 't1', result: 'file text' }));
    chat.handleAgentEvent(toolEvent(runId, { phase: 'start', name: 'search', toolCallId: 't2', args: { q: 'x' } }));
    chat.handleChatEvent(end(runId));
    expect(shown(chat)).toEqual(['user:hello', 'assistant:read_file,search', 'toolResult:file text', ...(answer ? [`assistant:${answer}`] : [])]);
    expect(chat.toolStream.shown).toEqual([]);
  });

  it('are not written twice when the final\'s message carries them', async () => {
    const { chat, runId } = await withRun('');
    chat.handleAgentEvent(toolEvent(runId, { phase: 'start', name: 'read_file', toolCallId: 't1', args: {} }));
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: { role: 'assistant', content: [{ type: 'toolCall', name: 'read_file', arguments: {} }, { type: 'text', text: 'done' }] } });
    expect(shown(chat)).toEqual(['user:hello', 'assistant:read_file']);
  });
});

