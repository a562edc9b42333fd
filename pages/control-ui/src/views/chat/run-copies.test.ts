// Where a run's answer lands when its final comes and the thread already
// shows something of it (the gateway's copy of the answer so far, the page's
// copy of a stopped answer): only that run's copy is replaced, never an
// earlier answer whose text the new one merely starts with.
import { beforeEach, describe, expect, it } from 'vitest';
import { ChatController } from './controller';
import { messageText, type ChatMessage } from './chat-message';
import { mergeHistory } from './thread-merge';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';

const SESSION = 'agent:main:main';
const NOW = Date.now();
const user = (text: string, key?: string): ChatMessage => ({ role: 'user', content: [{ type: 'text', text }], timestamp: NOW - 1_000, ...(key ? { idempotencyKey: key } : {}) });
const answer = (text: string): ChatMessage => ({ role: 'assistant', content: [{ type: 'text', text }], timestamp: NOW - 500 });
const texts = (messages: readonly ChatMessage[]) => messages.map((m) => `${m.role}:${messageText(m)}`);
const FINAL = 'OK, here is the plan';

function setUp(messages: ChatMessage[]) {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  chat.messages = messages;
  return { chat, page, callsOf };
}

beforeEach(() => {
  localStorage.clear();
});

describe('another run\'s final', () => {
  it.each([
    {
      name: 'the thread ends in an earlier answer it starts with, the question unknown: that answer stays',
      thread: [user('first'), answer('OK')],
      shown: ['user:first', 'assistant:OK', `assistant:${FINAL}`],
      reload: true,
    },
    {
      name: 'an earlier answer it starts with before its own question: the question\'s answer is added',
      thread: [user('first', 'x'), answer('OK'), user('second', 'run')],
      shown: ['user:first', 'assistant:OK', 'user:second', `assistant:${FINAL}`],
      reload: false,
    },
    {
      name: 'the answer so far after its question (by its key): replaced',
      thread: [user('first', 'x'), answer('OK'), user('second', 'run'), answer('OK, here')],
      shown: ['user:first', 'assistant:OK', 'user:second', `assistant:${FINAL}`],
      reload: false,
    },
    {
      name: 'the page\'s copy of the stopped answer, by its run: replaced',
      thread: [user('first', 'x'), answer('OK'), user('second', 'run'), { ...answer('OK, he'), runId: 'run', pageCopy: true }],
      shown: ['user:first', 'assistant:OK', 'user:second', `assistant:${FINAL}`],
      reload: false,
    },
  ])('$name', async ({ thread, shown, reload }) => {
    const { chat, callsOf } = setUp(thread);
    chat.handleChatEvent({ runId: 'run', sessionKey: SESSION, state: 'final', message: answer(FINAL) });
    expect(texts(chat.messages)).toEqual(shown);
    // Only the gateway's history can say whether that earlier answer was this run's so far.
    expect(callsOf('chat.history')).toHaveLength(reload ? 1 : 0);
  });

  it('of a run the page sent and then left, with a gateway that repeats no keys: the answer so far after its question is replaced', async () => {
    const { chat } = setUp([]);
    chat.message = 'second';
    await chat.send();
    const sent = chat.messages[0];
    // The user went elsewhere and came back: the history's copies carry no key.
    chat.switchSession('agent:main:other');
    chat.switchSession(SESSION);
    chat.messages = [user('first'), answer('OK'), { ...user('second'), timestamp: sent.timestamp }, answer('OK, here')];
    chat.handleChatEvent({ runId: sent.idempotencyKey, sessionKey: SESSION, state: 'final', message: answer(FINAL) });
    expect(texts(chat.messages)).toEqual(['user:first', 'assistant:OK', 'user:second', `assistant:${FINAL}`]);
  });
});

describe('a history load and the page\'s copy of a stopped answer', () => {
  it('does not take a later answer that begins the same way for it', () => {
    const stopped: ChatMessage = { ...answer('OK'), runId: 'run', pageCopy: true };
    const shown = [user('first'), stopped];
    // The gateway kept nothing of the stopped answer; another question was answered since.
    const answered = [user('first'), user('later'), answer(FINAL)];
    const merged = mergeHistory(answered, shown, new Set(shown));
    expect(merged.copies.has(stopped)).toBe(false);
    expect(texts(merged.messages)).toEqual(['user:first', 'user:later', `assistant:${FINAL}`]);
  });

  it('takes the gateway\'s copy after its question for it, also when that copy goes on further', () => {
    const stopped: ChatMessage = { ...answer('OK'), runId: 'run', pageCopy: true };
    const shown = [user('first'), stopped];
    const answered = [user('first'), answer('OK, and more'), user('later'), answer(FINAL)];
    const merged = mergeHistory(answered, shown, new Set(shown));
    expect(merged.copies.get(stopped)).toBe(answered[1]);
  });
});

describe('a history on its way when the run\'s final came, holding the answer so far', () => {
  it('shows the answer once when the thread held the question (a reconnect mid-run: the final follows it, the copy comes after)', async () => {
    const { chat, page } = setUp([]);
    chat.message = 'first';
    await chat.send();
    const runId = chat.runId!;
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: answer('part1 part2') });
    const history = page.defer('chat.history');
    const loading = chat.loadHistory();
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: { ...answer('part1 part2 part3'), timestamp: NOW + 1_000 } });
    // A gateway that repeats no keys and stores the answer while it streams.
    history.resolve({ messages: [{ ...user('first'), timestamp: NOW }, { ...answer('part1 part2'), timestamp: NOW + 500 }] });
    await loading;
    expect(texts(chat.messages)).toEqual(['user:first', 'assistant:part1 part2 part3']);
  });
});
