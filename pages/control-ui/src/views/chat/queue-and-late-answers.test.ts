// The chat's queue across a lost run and a session switch, and history
// answers and failures that arrive after the state they were asked for.
import { beforeEach, describe, expect, it } from 'vitest';
import { ChatController } from './controller';
import { messageText } from './chat-message';
import { NOT_CONNECTED_TEXT } from '../../gateway/client';
import { GatewayRequestError } from '../../gateway/errors';
import { missingScopeError } from '../../../test/support/views/fake-view-app';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';

const OTHER = 'agent:main:other';
const assistant = (text: string, timestamp?: number) => ({ role: 'assistant', content: [{ type: 'text', text }], ...(timestamp ? { timestamp } : {}) });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}`);
const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { host, page, callsOf, chat };
}

/** A chat whose run is busy (its send never acknowledged) with `queued` typed behind it. */
async function withQueue(...queued: string[]) {
  const context = setUp();
  const firstSend = context.page.defer('chat.send');
  context.chat.message = 'first';
  void context.chat.send();
  for (const text of queued) {
    context.chat.message = text;
    await context.chat.send();
  }
  return { ...context, firstSend };
}

beforeEach(() => {
  localStorage.clear();
});

describe('the queue', () => {
  it('sends what is queued before a message typed after the run was lost', async () => {
    const { chat, page, callsOf, firstSend } = await withQueue('second');
    // The connection dropped: the unacknowledged send failed, the queue is not lost.
    page.answer('chat.send', { ok: true });
    firstSend.reject(new Error('gateway closed (4000): dropped'));
    await flush();
    chat.resumeRun();
    chat.message = 'third';
    await chat.send();
    await flush();
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['first', 'second']);
    expect(chat.queue.map((item) => item.text)).toEqual(['third']);
  });

  it('keeps a message typed while disconnected in the composer', async () => {
    const { chat, page, callsOf } = setUp();
    page.disconnect();
    chat.message = 'lonely';
    await chat.send();
    expect([chat.message, chat.queue.length, chat.lastError]).toEqual(['lonely', 0, NOT_CONNECTED_TEXT]);
    expect(callsOf('chat.send')).toEqual([]);
  });

  it('gives the queued messages back to the composer, before the draft, on a session switch', async () => {
    const { chat, host } = await withQueue('second', 'third');
    chat.message = 'a draft';
    chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
    host.setSessionKey(OTHER);
    chat.resetState();
    expect(chat.queue).toEqual([]);
    expect(chat.message).toBe('second\n\nthird\n\na draft');
    expect(chat.attachments).toHaveLength(1);
  });
});

describe('late history answers and failures', () => {
  it('keeps what the thread gained after the request unless the answer holds it, where it was on screen', async () => {
    const { chat, page } = setUp();
    chat.messages = [assistant('before', 1)];
    const answer = page.defer('chat.history');
    const loading = chat.loadHistory();
    chat.append(assistant('streamed final', 5));
    chat.append(assistant('another run', 6));
    answer.resolve({ messages: [assistant('before', 1), assistant('another run', 6)] });
    await loading;
    expect(texts(chat)).toEqual(['assistant:before', 'assistant:streamed final', 'assistant:another run']);
  });

  it('ends a hide question about a message the reloaded history no longer holds', async () => {
    const { chat, page } = setUp();
    page.answer('chat.history', { messages: [assistant('going', 1), assistant('staying', 2)] });
    await chat.loadHistory();
    chat.requestHide('assistant:2');
    await chat.loadHistory();
    expect(chat.pendingHide).toBe('assistant:2');
    chat.requestHide('assistant:1');
    page.answer('chat.history', { messages: [assistant('staying', 2)] });
    await chat.loadHistory();
    expect(chat.pendingHide).toBeNull();
  });

  it.each([
    ['a failure', new GatewayRequestError({ code: 'UNAVAILABLE', message: 'history of A failed' })],
    ['a missing scope', missingScopeError()],
  ])('drops %s of the history of the session left', async (_name, failure) => {
    const { chat, page, host } = setUp();
    const first = page.defer('chat.history');
    const loadingA = chat.loadHistory();
    host.setSessionKey(OTHER);
    chat.resetState();
    page.answer('chat.history', { messages: [assistant('of B', 2)] });
    await chat.loadHistory();
    first.reject(failure);
    await loadingA;
    expect(chat.error).toBeNull();
    expect(texts(chat)).toEqual(['assistant:of B']);
  });

  it('keeps the session list a change reloaded when the list asked for before the change answers after it', async () => {
    const { chat, page } = setUp();
    const before = page.defer('sessions.list');
    const opening = chat.load();
    page.answer('sessions.list', { sessions: [{ key: 'agent:main:main', model: 'gpt-new' }] });
    await chat.patchSession({ model: 'gpt-new' });
    await flush();
    before.resolve({ sessions: [{ key: 'agent:main:main', model: 'gpt-old' }] });
    await opening;
    await flush();
    expect(chat.sessions).toEqual([{ key: 'agent:main:main', model: 'gpt-new' }]);
  });
});
