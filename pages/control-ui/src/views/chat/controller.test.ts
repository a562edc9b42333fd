import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatController } from './controller';
import { FIRST_SCREEN_MESSAGES } from './older-messages';
import { SEND_TIMEOUT_MS, SEND_TIMEOUT_TEXT } from './send-queue';
import { messageKey, messageText } from './chat-message';
import { GatewayRequestError } from '../../gateway/errors';
import { missingScopeError } from '../../../test/support/views/fake-view-app';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';

const SESSION = 'agent:main:main';
const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { host, page, callsOf, chat };
}

/** A chat with one acknowledged run in flight. */
async function withRun(streamed: string | null = null) {
  const context = setUp();
  context.chat.message = 'hello';
  await context.chat.send();
  const runId = context.chat.runId!;
  if (streamed !== null) context.chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant(streamed) });
  return { ...context, runId };
}

const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}`);

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sending', () => {
  it('sends the trimmed text with a fresh run id as idempotency key and shows it at once', async () => {
    const { chat, page, callsOf } = setUp();
    page.defer('chat.send');
    chat.message = '  hello there  ';
    void chat.send();
    expect(texts(chat)).toEqual(['user:hello there']);
    expect(chat.message).toBe('');
    const [params] = callsOf('chat.send');
    expect(params).toEqual({ sessionKey: SESSION, message: 'hello there', deliver: false, idempotencyKey: chat.runId, attachments: [] });
    expect(chat.runId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('sends image attachments as base64 content', async () => {
    const { chat, callsOf } = setUp();
    chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
    chat.addAttachment({ mimeType: 'text/html', dataUrl: 'data:text/html;base64,PHA+' });
    await chat.send();
    expect(callsOf('chat.send')[0].attachments).toEqual([{ type: 'image', mimeType: 'image/png', content: 'AAAA' }]);
    expect(chat.attachments).toEqual([]);
  });

  it.each([
    ['', false],
    ['   \n\t ', false],
  ])('does not send %j without attachments', async (text) => {
    const { chat, page } = setUp();
    chat.message = text;
    await chat.send();
    expect(page.requests).toEqual([]);
    expect(chat.messages).toEqual([]);
  });

  it.each(['/stop', 'stop', ' STOP ', 'Esc', 'abort', 'wait', 'exit', '/STOP'])('%j aborts the run instead of sending', async (word) => {
    const { chat, callsOf, runId } = await withRun();
    chat.message = word;
    await chat.send();
    expect(callsOf('chat.send')).toHaveLength(1);
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId }]);
    expect(chat.queue).toEqual([]);
  });

  it.each(['stop it', 'stopp', 'please wait'])('%j is an ordinary message', async (text) => {
    const { chat, callsOf } = setUp();
    chat.message = text;
    await chat.send();
    expect(callsOf('chat.abort')).toEqual([]);
    expect(callsOf('chat.send')[0].message).toBe(text);
  });

  it('aborts without a run id when no run is known', async () => {
    const { chat, callsOf } = setUp();
    chat.message = 'stop';
    await chat.send();
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION }]);
  });

  it('fails a send that is not acknowledged within 30 s and leaves the composer usable', async () => {
    vi.useFakeTimers();
    const { chat, page } = setUp();
    page.defer('chat.send');
    chat.message = 'hi';
    const sent = chat.send();
    await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS - 1);
    expect(chat.busy).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await sent;
    expect(chat.runId).toBeNull();
    // Its request still unanswered, the gateway may run it yet: what is typed now queues behind it.
    expect(chat.busy).toBe(true);
    expect(chat.lastError).toBe(SEND_TIMEOUT_TEXT);
    expect(texts(chat)).toEqual(['user:hi', `assistant:错误: ${SEND_TIMEOUT_TEXT}`]);
  });

  it.each([
    [{ code: 'INVALID_REQUEST', message: 'no model configured' }, 'no model configured'],
    [{ code: 'INVALID_REQUEST', message: 'denied', details: { code: 'AUTH_UNAUTHORIZED' } }, 'gateway auth failed'],
    [{ code: 'UNAVAILABLE', message: 'Failed to fetch' }, 'gateway connect failed'],
  ])('a refused send shows the mapped text: %j', async (error, shown) => {
    const { chat, page } = setUp();
    page.fail('chat.send', new GatewayRequestError(error));
    chat.message = 'hi';
    await chat.send();
    expect(chat.runId).toBeNull();
    expect(chat.lastError).toBe(shown);
    expect(texts(chat).at(-1)).toBe(`assistant:错误: ${shown}`);
  });

  it('shows the mapped text of a refused abort', async () => {
    const { chat, page } = await withRun();
    page.fail('chat.abort', new GatewayRequestError({ code: 'X', message: 'fetch failed' }));
    chat.message = 'stop';
    await chat.send();
    expect(chat.lastError).toBe('gateway connect failed');
  });
});

describe('chat events', () => {
  type Case = {
    name: string;
    streamed: string | null;
    event: Record<string, unknown>;
    messages: string[];
    runEnds: boolean;
    stream?: string | null;
    lastError?: string | null;
  };
  const cases: Case[] = [
    { name: 'a delta replaces the streamed text', streamed: 'Hel', event: { state: 'delta', message: assistant('Hello') }, messages: [], runEnds: false, stream: 'Hello' },
    { name: 'a final appends its message', streamed: 'Hel', event: { state: 'final', message: assistant('Hello!') }, messages: ['assistant:Hello!'], runEnds: true },
    { name: 'a final without a message keeps the stream', streamed: 'Hello', event: { state: 'final' }, messages: ['assistant:Hello'], runEnds: true },
    { name: 'a final without message or stream appends nothing', streamed: null, event: { state: 'final' }, messages: [], runEnds: true },
    { name: 'aborted appends what streamed', streamed: 'Half', event: { state: 'aborted' }, messages: ['assistant:Half'], runEnds: true },
    { name: 'aborted before any delta appends nothing', streamed: null, event: { state: 'aborted' }, messages: [], runEnds: true },
    { name: 'error ends with its message', streamed: 'x', event: { state: 'error', errorMessage: 'model overloaded' }, messages: [], runEnds: true, lastError: 'model overloaded' },
    { name: 'error without a message says chat error', streamed: null, event: { state: 'error' }, messages: [], runEnds: true, lastError: 'chat error' },
    { name: 'an event of another session is ignored', streamed: 'x', event: { sessionKey: 'agent:main:other', state: 'final', message: assistant('no') }, messages: [], runEnds: false, stream: 'x' },
    { name: 'a final of another run appends its message only', streamed: 'x', event: { runId: 'other-run', state: 'final', message: assistant('from elsewhere') }, messages: ['assistant:from elsewhere'], runEnds: false, stream: 'x' },
    { name: 'a delta of another run is ignored', streamed: 'x', event: { runId: 'other-run', state: 'delta', message: assistant('nope') }, messages: [], runEnds: false, stream: 'x' },
    { name: 'an error of another run is ignored', streamed: 'x', event: { runId: 'other-run', state: 'error', errorMessage: 'e' }, messages: [], runEnds: false, stream: 'x', lastError: null },
  ];

  it.each(cases)('$name', async ({ streamed, event, messages, runEnds, stream, lastError }) => {
    const { chat, runId } = await withRun(streamed);
    chat.handleChatEvent({ sessionKey: SESSION, runId, ...event });
    expect(texts(chat).slice(1)).toEqual(messages);
    expect(chat.runId).toBe(runEnds ? null : runId);
    if (runEnds) expect(chat.stream).toBeNull();
    if (stream !== undefined) expect(chat.stream).toBe(stream);
    if (lastError !== undefined) expect(chat.lastError).toBe(lastError);
  });

  it('a final that is only NO_REPLY is kept but never shown', async () => {
    const { chat, runId } = await withRun();
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('NO_REPLY') });
    expect(chat.messages).toHaveLength(2);
    expect(chat.visibleMessages().map(({ message }) => messageText(message))).toEqual(['hello']);
  });
});

describe('the queue', () => {
  it('queues messages while a run is busy and sends them one by one as runs end', async () => {
    const { chat, callsOf, runId } = await withRun();
    chat.message = 'second';
    await chat.send();
    chat.message = 'third';
    await chat.send();
    expect(chat.queue.map((item) => item.text)).toEqual(['second', 'third']);
    expect(callsOf('chat.send')).toHaveLength(1);

    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('one') });
    await flush();
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['hello', 'second']);
    expect(chat.queue.map((item) => item.text)).toEqual(['third']);

    chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'error', errorMessage: 'boom' });
    await flush();
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['hello', 'second', 'third']);
    expect(chat.queue).toEqual([]);
  });

  it('keeps a queued message queued while there is no connection to send it on', async () => {
    const { chat, page, callsOf } = setUp();
    const firstAck = page.defer('chat.send');
    chat.message = 'first';
    const first = chat.send();
    chat.message = 'second';
    await chat.send();
    // The connection drops before the first send is acknowledged.
    page.disconnect();
    firstAck.reject(new Error('gateway closed (1006): '));
    await first;
    expect(chat.runId).toBeNull();
    expect(chat.queue.map((item) => item.text)).toEqual(['second']);

    chat.sendNextQueued();
    expect(chat.queue.map((item) => item.text)).toEqual(['second']);
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['first']);
  });

  it.each(['final', 'aborted', 'error'])('a "%s" of another run does not release the queue', async (state) => {
    const { chat, callsOf } = await withRun();
    chat.message = 'queued';
    await chat.send();
    chat.handleChatEvent({ sessionKey: SESSION, runId: 'someone-else', state });
    await flush();
    expect(callsOf('chat.send')).toHaveLength(1);
    expect(chat.queue).toHaveLength(1);
  });

  it('a sequence gap takes the messages waiting for the current run back into the composer; the rest goes when that run ends after the next hello', async () => {
    const { chat, callsOf, runId } = await withRun();
    chat.queue = [{ id: 'older', text: 'from before', attachments: [], waitsForRunId: 'earlier-run' }];
    chat.message = 'waits for this run';
    await chat.send();
    chat.message = 'a draft';

    chat.dropQueuedOfCurrentRun();
    expect(chat.queue.map((item) => item.text)).toEqual(['from before']);
    expect(chat.message).toBe('waits for this run\n\na draft');

    chat.resumeRun();
    chat.sendNextQueued();
    await flush();
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['hello']);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('done') });
    await flush();
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['hello', 'from before']);
  });

  it('a hello keeps an acknowledged run with its stream and tool stream; the queue waits for its final', async () => {
    const { chat, runId, callsOf } = await withRun('streaming');
    chat.handleAgentEvent({ sessionKey: SESSION, runId, stream: 'tool', data: { toolCallId: 't1', name: 'read', phase: 'start' } });
    chat.message = 'follow-up';
    await chat.send();
    chat.resumeRun();
    chat.sendNextQueued();
    await flush();
    expect([chat.runId, chat.stream, chat.toolStream.shown.length, chat.queue.length]).toEqual([runId, 'streaming', 1, 1]);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: assistant('streaming on') });
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: assistant('streaming on, done') });
    await flush();
    expect(callsOf('chat.send').map((p) => p.message)).toEqual(['hello', 'follow-up']);
    // The run's tool call (a message of no text) stays before its answer.
    expect(texts(chat)).toEqual(['user:hello', 'assistant:', 'assistant:streaming on, done', 'user:follow-up']);
  });
});

describe('the tool stream', () => {
  const tool = (id: string, extra: Record<string, unknown> = {}) => ({ sessionKey: SESSION, stream: 'tool', data: { toolCallId: id, name: 'exec', phase: 'update', ...extra } });

  it('keeps at most 50 entries, dropping the oldest', async () => {
    vi.useFakeTimers();
    const { chat } = setUp();
    for (let i = 0; i < 60; i += 1) chat.handleAgentEvent(tool(`t${i}`));
    await vi.advanceTimersByTimeAsync(80);
    expect(chat.toolStream.shown).toHaveLength(50);
    expect(chat.toolStream.shown[0].id).toBe('t10');
    expect(chat.toolStream.shown.at(-1)!.id).toBe('t59');
  });

  it('refreshes the shown list at most every 80 ms', async () => {
    vi.useFakeTimers();
    const { chat } = setUp();
    chat.handleAgentEvent(tool('a'));
    expect(chat.toolStream.shown.map((e) => e.id)).toEqual(['a']);
    chat.handleAgentEvent(tool('b'));
    chat.handleAgentEvent(tool('c'));
    await vi.advanceTimersByTimeAsync(79);
    expect(chat.toolStream.shown.map((e) => e.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(1);
    expect(chat.toolStream.shown.map((e) => e.id)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    [120_000, null],
    [120_001, '… truncated (120001 chars, showing first 120000).'],
    [500_000, '… truncated (500000 chars, showing first 120000).'],
  ])('an output of %i characters is cut: %s', async (length, notice) => {
    const { chat } = setUp();
    chat.handleAgentEvent(tool('big', { phase: 'result', result: 'x'.repeat(length) }));
    const output = chat.toolStream.shown[0].output!;
    if (notice === null) expect(output).toBe('x'.repeat(length));
    else expect(output).toBe(`${'x'.repeat(120_000)}\n\n${notice}`);
  });

  it.each([
    ['another session', { ...tool('a'), sessionKey: 'agent:main:other' }],
    ['another stream', { ...tool('a'), stream: 'assistant' }],
    ['no tool call id', { sessionKey: SESSION, stream: 'tool', data: { name: 'exec' } }],
  ])('ignores an event of %s', (_name, event) => {
    const { chat } = setUp();
    chat.handleAgentEvent(event);
    expect(chat.toolStream.shown).toEqual([]);
  });
});

describe('the history', () => {
  it('loads 200 messages of the session and drops an answer that arrives after a session switch', async () => {
    const { chat, page, host, callsOf } = setUp();
    const answer = page.defer('chat.history');
    const first = chat.loadHistory();
    host.setSessionKey('agent:main:other');
    chat.resetState();
    answer.resolve({ messages: [assistant('stale')] });
    await first;
    expect(callsOf('chat.history')[0]).toEqual({ sessionKey: SESSION, limit: 200 });
    expect(chat.messages).toEqual([]);
  });

  it('drops the older of two overlapping loads', async () => {
    const { chat, page } = setUp();
    const older = page.defer('chat.history');
    const first = chat.loadHistory();
    const newer = page.defer('chat.history');
    const second = chat.loadHistory();
    older.resolve({ messages: [assistant('old')] });
    newer.resolve({ messages: [assistant('new')] });
    await Promise.all([first, second]);
    expect(texts(chat)).toEqual(['assistant:new']);
  });

  it('asks for one scroll to the newest message per load', async () => {
    const { chat, page } = setUp();
    page.answer('chat.history', { messages: [assistant('a')] });
    await chat.loadHistory();
    // A user who scrolled up to read stays there, except for one scroll a load.
    chat.followNewest = false;
    expect(chat.takeScrollRequest()).toBe(true);
    expect(chat.takeScrollRequest()).toBe(false);
    await chat.loadHistory();
    expect(chat.takeScrollRequest()).toBe(false);
    chat.armAutoScroll();
    expect(chat.followNewest).toBe(true);
    chat.followNewest = false;
    await chat.loadHistory();
    expect(chat.takeScrollRequest()).toBe(true);
  });

  it('renders the newest screenful of a new history first; a reload keeps what is rendered; a jump renders back to its message', async () => {
    const { chat, page, host } = setUp();
    const history = Array.from({ length: 200 }, (_, i) => ({ role: 'user', content: `m${i}`, timestamp: i }));
    page.answer('chat.history', { messages: history });
    await chat.loadHistory();
    expect(chat.renderFrom).toBe(200 - FIRST_SCREEN_MESSAGES);
    expect(chat.renderedMessages(chat.visibleMessages())).toHaveLength(FIRST_SCREEN_MESSAGES);

    chat.renderFrom = 120;
    page.answer('chat.history', { messages: [...history, { role: 'assistant', content: 'new', timestamp: 200 }] });
    await chat.loadHistory();
    expect(chat.renderFrom).toBe(121);

    chat.setSearch('m7');
    expect(chat.renderedMessages(chat.visibleMessages()).map(({ index }) => index)).toEqual([7, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79]);
    chat.setSearch('');
    chat.revealMessage('user:3');
    expect([chat.renderFrom, chat.takeRevealKey(), chat.followNewest]).toEqual([3, 'user:3', false]);

    host.setSessionKey('agent:main:other');
    chat.resetState();
    page.answer('chat.history', { messages: history });
    await chat.loadHistory();
    expect(chat.renderFrom).toBe(200 - FIRST_SCREEN_MESSAGES);
  });

  it('a missing operator.read scope clears the history and names it', async () => {
    const { chat, page } = setUp();
    page.answer('chat.history', { messages: [assistant('a')] });
    await chat.loadHistory();
    page.fail('chat.history', missingScopeError());
    await chat.loadHistory();
    expect(chat.messages).toEqual([]);
    expect(chat.error).toBe('This connection is missing operator.read, so existing chat history cannot be loaded yet.');
  });
});

describe('session actions and local marks', () => {
  it.each([
    ['/model gpt-x', 'sessions.patch', { key: SESSION, model: 'gpt-x' }],
    ['/think high', 'sessions.patch', { key: SESSION, thinkingLevel: 'high' }],
    ['/verbose full', 'sessions.patch', { key: SESSION, verboseLevel: 'full' }],
    ['/fast off', 'sessions.patch', { key: SESSION, fastMode: false }],
    ['/reset', 'sessions.reset', { key: SESSION }],
    ['/compact', 'sessions.compact', { key: SESSION }],
    ['/steer go left', 'sessions.steer', { key: SESSION, message: 'go left' }],
  ])('%s runs in the page as %s', async (text, method, params) => {
    const { chat, callsOf } = setUp();
    chat.message = text;
    await chat.send();
    expect(callsOf(method)).toEqual([params]);
    expect(callsOf('chat.send')).toEqual([]);
  });

  it('an unknown slash command goes to the gateway as text', async () => {
    const { chat, callsOf } = setUp();
    chat.message = '/skill shell ls';
    await chat.send();
    expect(callsOf('chat.send')[0].message).toBe('/skill shell ls');
  });

  it('clears the compaction notice 5 s after completion', async () => {
    vi.useFakeTimers();
    const { chat } = setUp();
    await chat.compactSession();
    expect(chat.compactNotice).not.toBeNull();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(chat.compactNotice).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(chat.compactNotice).toBeNull();
  });

  it('a pin and a hide of the user\'s own message still apply once the gateway\'s copy of it is loaded', async () => {
    const { chat, page } = setUp();
    chat.message = 'remember this';
    await chat.send();
    chat.message = 'and this';
    chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'final' });
    await chat.send();
    const [pinnedKey, hiddenKey] = chat.visibleMessages().map(({ key }) => key);
    chat.togglePin(pinnedKey);
    chat.requestHide(hiddenKey);
    chat.confirmHide(false);

    // The gateway's copies carry its own time and the send's idempotency key.
    const [first, second] = chat.messages;
    page.answer('chat.history', { messages: [first, second].map((message, index) => ({
      role: 'user', content: message.content, timestamp: 1_767_000_000_000 + index, idempotencyKey: message.idempotencyKey,
    })) });
    await chat.loadHistory();
    const shown = chat.visibleMessages();
    expect(shown.map(({ message }) => messageText(message))).toEqual(['remember this']);
    expect(chat.pinned.has(shown[0].key)).toBe(true);
  });

  it.each([
    ['the gateway\'s id', { role: 'user', id: 'm-1', idempotencyKey: 'k-1', timestamp: 5 }, 'm-1'],
    ['the send\'s idempotency key', { role: 'user', idempotencyKey: 'k-1', timestamp: 5 }, 'k-1'],
    ['role and time', { role: 'assistant', timestamp: 5 }, 'assistant:5'],
    ['role and place', { role: 'assistant' }, 'assistant:#3'],
  ])('a message is keyed by %s', (_name, message, key) => {
    expect(messageKey({ content: 'x', ...message }, 3)).toBe(key);
  });

  it('exports a history whose time stamps lie outside the date range, writing such a time as it came', () => {
    const { chat } = setUp();
    const saved: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      void (blob as Blob).text().then((text) => saved.push(text));
      return 'blob:export';
    });
    chat.messages = [
      { role: 'user', content: 'far future', timestamp: 9e15 },
      { role: 'assistant', content: 'in range', timestamp: 0 },
    ];
    expect(() => chat.exportConversation('md')).not.toThrow();
    return vi.waitFor(() => expect(saved[0]).toBe(
      `# Chat ${SESSION}\n\n## user (9000000000000000)\n\nfar future\n\n## assistant (1970-01-01T00:00:00.000Z)\n\nin range\n`,
    ));
  });

  it('keeps pins and hidden messages per session under their storage keys', () => {
    const { chat } = setUp();
    chat.togglePin('m1');
    chat.requestHide('m2');
    expect(chat.pendingHide).toBe('m2');
    chat.confirmHide(true);
    expect(localStorage.getItem(`brimvale:pinned:${SESSION}`)).toBe('["m1"]');
    expect(localStorage.getItem(`brimvale:deleted:${SESSION}`)).toBe('["m2"]');
    expect(localStorage.getItem('brimvale:skipDeleteConfirm')).toBe('1');
    chat.requestHide('m3');
    expect(chat.pendingHide).toBeNull();
    expect([...chat.hidden]).toEqual(['m2', 'm3']);
  });

  it.each([[0.5, 0.5], [0.2, 0.4], [0.9, 0.7], [Number.NaN, 0.6]])('a split ratio of %s is stored as %s', (ratio, stored) => {
    const { chat, host } = setUp();
    chat.setSplitRatio(ratio);
    expect(host.settings.splitRatio).toBe(stored);
  });

  it('leaving the tab keeps the typed draft and its images', () => {
    const { chat } = setUp();
    chat.message = 'half a thought';
    chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
    chat.addAttachment({ mimeType: 'image/jpeg', dataUrl: 'data:image/jpeg;base64,BBBB' });
    chat.resetComposer();
    expect([chat.message, chat.attachments.map((image) => image.dataUrl)]).toEqual(['half a thought', ['data:image/png;base64,AAAA', 'data:image/jpeg;base64,BBBB']]);
  });

  it('onboarding hides thinking, shows tool calls and keeps the toggles still', () => {
    const { chat, host } = setUp();
    host.onboarding = true;
    host.settings = { ...host.settings, chatShowThinking: true, chatShowToolCalls: false };
    expect([chat.showThinking, chat.showToolCalls]).toEqual([false, true]);
    chat.toggleSetting('chatFocusMode');
    expect(host.settings.chatFocusMode).toBe(false);
  });
});
