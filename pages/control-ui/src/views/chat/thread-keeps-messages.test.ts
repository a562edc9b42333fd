// The thread keeps every message once, in place: a send the gateway never
// took stays with its error through history loads and session switches; the
// page's own copies give way to the gateway's (which need not echo the send's
// key) and take their pins and hidden marks along; a run acknowledged before
// a reconnect holds the queue until it ends.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { messageKey, messageText, type ChatMessage } from './chat-message';
import { ChatController } from './controller';
import { HISTORY_LIMIT } from './history';
import { readMarks, writeMarks } from './local-marks';
import { HISTORY_END_SETTLE_MS } from './run-events';
import { SEND_TIMEOUT_MS } from './send-queue';

const SESSION = 'agent:main:main';
const OTHER = 'agent:main:other';
const IMAGE = 'data:image/png;base64,AAAA';
const flush = async () => {
  for (let i = 0; i < 8; i += 1) await Promise.resolve();
};
const text = (role: string, body: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ role, content: [{ type: 'text', text: body }], ...extra });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}${m.unsent ? ' (unsent)' : ''}`);
/** The gateway's copy of what the page sent: its own stamp, no idempotency key. */
const stored = (sent: ChatMessage, extra: Partial<ChatMessage> = {}): ChatMessage => ({ role: sent.role, content: sent.content, timestamp: (sent.timestamp ?? 0) + 40, ...extra });

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { host, page, callsOf, chat };
}

async function sendText(chat: ChatController, body: string, image = false): Promise<void> {
  chat.message = body;
  if (image) chat.addAttachment({ mimeType: 'image/png', dataUrl: IMAGE });
  await chat.send();
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('a send the gateway never took', () => {
  async function failedSend() {
    const context = setUp();
    context.page.answer('chat.history', { messages: [text('assistant', 'earlier', { timestamp: 1 })] });
    await context.chat.loadHistory();
    const send = context.page.defer('chat.send');
    const sending = sendText(context.chat, 'please keep me', true);
    send.reject(new Error('gateway closed (1006): no reason'));
    await sending;
    return context;
  }

  it('stays with its error through a history load that does not hold it', async () => {
    const { chat } = await failedSend();
    await chat.loadHistory();
    expect(texts(chat)).toEqual(['assistant:earlier', 'user:please keep me (unsent)', 'assistant:错误: gateway closed (1006): no reason']);
    expect(chat.runId).toBeNull();
  });

  it('stays after the time-out and a history load', async () => {
    vi.useFakeTimers();
    const { chat, page } = setUp();
    page.answer('chat.history', { messages: [] });
    page.defer('chat.send');
    const sending = sendText(chat, 'slow');
    await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
    await sending;
    await chat.loadHistory();
    expect(texts(chat)).toEqual(['user:slow (unsent)', expect.stringMatching(/^assistant:错误: 请求超时/)]);
  });

  it('is not one when its run streams before the acknowledgement is lost: the run goes on', async () => {
    const { chat, page } = setUp();
    const send = page.defer('chat.send');
    const sending = sendText(chat, 'taken');
    const runId = chat.runId!;
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: text('assistant', 'part') });
    send.reject(new Error('gateway closed (1006): no reason'));
    await sending;
    expect([texts(chat), chat.runId, chat.stream, chat.lastError]).toEqual([['user:taken'], runId, 'part', null]);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: text('assistant', 'part and the rest') });
    expect([texts(chat), chat.busy]).toEqual([['user:taken', 'assistant:part and the rest'], false]);
  });

  it('goes back into the composer, before the draft, with its image', async () => {
    const { chat } = await failedSend();
    chat.message = 'a draft';
    chat.editUnsent(chat.messages[1].idempotencyKey!);
    expect([chat.message, chat.attachments.map((image) => image.dataUrl), texts(chat)]).toEqual([
      'please keep me\n\na draft', [IMAGE], ['assistant:earlier'],
    ]);
  });

  it('is sent again with its image, or dismissed', async () => {
    const { chat, page, callsOf } = await failedSend();
    page.answer('chat.send', { ok: true });
    await chat.resendUnsent(chat.messages[1].idempotencyKey!);
    expect(callsOf('chat.send').map((params) => [params.message, (params.attachments as unknown[]).length])).toEqual([['please keep me', 1], ['please keep me', 1]]);
    expect(texts(chat)).toEqual(['assistant:earlier', 'user:please keep me']);

    const again = await failedSend();
    again.chat.dismissUnsent(again.chat.messages[1].idempotencyKey!);
    expect(texts(again.chat)).toEqual(['assistant:earlier']);
  });

  it('sent again while disconnected, stays as it is', async () => {
    const { chat, page } = await failedSend();
    page.disconnect();
    await chat.resendUnsent(chat.messages[1].idempotencyKey!);
    expect(texts(chat)).toEqual(['assistant:earlier', 'user:please keep me (unsent)', 'assistant:错误: gateway closed (1006): no reason']);
  });

  it('that failed after a session switch comes back with its session', async () => {
    const { chat, page, host } = setUp();
    page.answer('chat.history', { messages: [] });
    const send = page.defer('chat.send');
    const sending = sendText(chat, 'for main');
    host.setSessionKey(OTHER);
    chat.resetState();
    send.reject(new Error('gateway closed (4000): dropped'));
    await sending;
    expect(texts(chat)).toEqual([]);
    host.setSessionKey(SESSION);
    chat.resetState();
    await chat.loadHistory();
    expect(texts(chat)).toEqual(['user:for main (unsent)', 'assistant:错误: gateway closed (4000): dropped']);
  });

  it('that the gateway took after all gives way to its copy, error and all', async () => {
    const { chat, page } = await failedSend();
    const copy = chat.messages[1];
    page.answer('chat.history', { messages: [text('assistant', 'earlier', { timestamp: 1 }), stored(copy)] });
    await chat.loadHistory();
    expect(texts(chat)).toEqual(['assistant:earlier', 'user:please keep me']);
  });
});

it('keeps the page\'s own /help note through a history load', async () => {
  const { chat, page } = setUp();
  page.answer('chat.history', { messages: [text('user', 'hi', { timestamp: 1 })] });
  await chat.loadHistory();
  await chat.runLocalCommand({ name: 'help', argument: '' });
  await chat.loadHistory();
  expect(chat.messages.map((message) => message.note ?? messageText(message))).toEqual(['hi', 'help']);
});

// The thread shares nothing with the history (another gateway process since, another tab's question since).
it.each<[string, ChatMessage[], string[]]>([
  ['between the messages it came between', [text('user', 'asked before', { timestamp: 1_000 }), text('user', 'asked after', { timestamp: 3_000 })],
    ['user:asked before', 'assistant:the note', 'user:asked after']],
  ['after a history all older than it', [text('user', 'asked before', { timestamp: 1_000 })], ['user:asked before', 'assistant:the note']],
  ['last beside a history without stamps', [text('user', 'asked', {})], ['user:asked', 'assistant:the note']],
])('puts the page\'s own note it keeps by its time, %s', async (_name, history, thread) => {
  const { chat, page } = setUp();
  chat.messages = [text('user', 'gone from the gateway', { timestamp: 500, id: 'old' }), text('assistant', 'the note', { timestamp: 2_000, local: 'note' })];
  page.answer('chat.history', { messages: history });
  await chat.loadHistory();
  expect(texts(chat)).toEqual(thread);
});

describe('the page copy and the gateway copy of one message', () => {
  it.each([
    ['a text', false],
    ['a text with an image', true],
  ])('%s sent while the history loads shows once, in its place', async (_name, image) => {
    const { chat, page } = setUp();
    const history = page.defer('chat.history');
    const loading = chat.loadHistory();
    await sendText(chat, 'early', image);
    const copy = chat.messages[0];
    const answer = text('assistant', 'an answer', { timestamp: (copy.timestamp ?? 0) + 90 });
    chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'final', message: answer });
    history.resolve({ messages: [text('user', 'before', { timestamp: 1 }), stored(copy), answer] });
    await loading;
    expect(texts(chat)).toEqual(['user:before', 'user:early', 'assistant:an answer']);
  });

  it('an older message with the same text is another message', async () => {
    const { chat, page } = setUp();
    const history = page.defer('chat.history');
    const loading = chat.loadHistory();
    await sendText(chat, 'yes');
    history.resolve({ messages: [text('user', 'yes', { timestamp: 1 }), text('assistant', 'noted', { timestamp: 2 })] });
    await loading;
    expect(texts(chat)).toEqual(['user:yes', 'assistant:noted', 'user:yes']);
  });

  it('a stopped answer gives way to the gateway copy, which may hold more of the stream', async () => {
    const { chat, page } = setUp();
    await sendText(chat, 'go');
    const runId = chat.runId!;
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: text('assistant', 'partial') });
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' });
    const [sent, stopped] = chat.messages;
    page.answer('chat.history', { messages: [stored(sent), stored(stopped, { content: [{ type: 'text', text: 'partial and more' }] })] });
    await chat.loadHistory();
    expect(texts(chat)).toEqual(['user:go', 'assistant:partial and more']);
  });

  it('marks on the page copies follow them to the gateway copies, also in storage', async () => {
    const { chat, page } = setUp();
    await sendText(chat, 'pin me');
    const runId = chat.runId!;
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: text('assistant', 'stopped here') });
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'aborted' });
    await sendText(chat, 'hide me');
    const [sent, stopped, hiddenOne] = chat.messages;
    chat.togglePin(messageKey(sent, 0));
    chat.togglePin(messageKey(stopped, 1));
    chat.requestHide(messageKey(hiddenOne, 2));
    chat.confirmHide(false);
    const answered = [stored(sent), stored(stopped, { timestamp: (sent.timestamp ?? 0) + 50 }), stored(hiddenOne, { timestamp: (sent.timestamp ?? 0) + 60 })];
    page.answer('chat.history', { messages: answered });
    await chat.loadHistory();
    const keys = answered.map((message, index) => messageKey(message, index));
    expect([[...chat.pinned], [...chat.hidden]]).toEqual([[keys[0], keys[1]], [keys[2]]]);
    expect([[...readMarks('pinned', SESSION)], [...readMarks('deleted', SESSION)]]).toEqual([[keys[0], keys[1]], [keys[2]]]);
    expect(chat.visibleMessages().map(({ message }) => messageText(message))).toEqual(['pin me', 'stopped here']);
  });

  // A history cut at its limit may lack a marked message only because it is older: its mark stays.
  it.each([
    ['the whole session', 0, false],
    ['a history cut at its limit', HISTORY_LIMIT - 1, true],
  ])('marks on page copies a reload of the page dropped go to the gateway copies; with %s, marks of messages it lacks go only when it holds every message', async (_name, older, orphanKept) => {
    const { chat, host, page } = setUp();
    await sendText(chat, 'pin me');
    const sent = chat.messages[0];
    chat.togglePin(messageKey(sent, 0));
    writeMarks('pinned', SESSION, new Set([...readMarks('pinned', SESSION), 'gone']));
    // The next page: the page copy is gone, the marks and what it showed are stored.
    const next = new ChatController(host, async () => new Response('{}', { status: 404 }));
    const filler = Array.from({ length: older }, (_, i) => text('assistant', `older ${i}`, { timestamp: i + 1 }));
    page.answer('chat.history', { messages: [...filler, stored(sent)] });
    await next.load();
    const moved = messageKey(next.messages.at(-1)!, next.messages.length - 1);
    expect(moved).not.toBe(messageKey(sent, 0));
    expect([...next.pinned]).toEqual(orphanKept ? [moved, 'gone'] : [moved]);
    expect([...readMarks('pinned', SESSION)]).toEqual([...next.pinned]);
  });
});

// Another tab (its own page over the same storage) loads the history first:
// the marks move to the gateway's copy while this tab still shows its page copy.
describe('marks on a page copy another tab moved to the gateway copy', () => {
  async function movedElsewhere(kind: 'pinned' | 'deleted') {
    const { chat, page } = setUp();
    await sendText(chat, 'mark me');
    chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'final', message: text('assistant', 'ok', { timestamp: 5 }) });
    const sent = chat.messages[0];
    const key = messageKey(sent, 0);
    if (kind === 'pinned') chat.togglePin(key);
    else chat.requestHide(key);
    chat.confirmHide(false);
    const other = setUp();
    other.page.answer('chat.history', { messages: [stored(sent), text('assistant', 'ok', { timestamp: 5 })] });
    await other.chat.load();
    const moved = messageKey(other.chat.messages[0], 0);
    expect([...readMarks(kind, SESSION)]).toEqual([moved]);
    return { chat, page, key, moved };
  }

  it.each([
    ['an unpin', 'pinned', (chat: ChatController, key: string) => chat.togglePin(key)],
    ['showing the hidden messages', 'deleted', (chat: ChatController) => chat.showAllHidden()],
  ] as const)('%s there takes the mark off the gateway copy, so no reload brings it back', async (_name, kind, unmark) => {
    const { chat, key } = await movedElsewhere(kind);
    expect((kind === 'pinned' ? chat.pinned : chat.hidden).has(key)).toBe(true);
    unmark(chat, key);
    expect([...readMarks(kind, SESSION)]).toEqual([]);
    expect([...(kind === 'pinned' ? chat.pinned : chat.hidden)]).toEqual([]);
    expect(chat.hiddenInThread()).toBe(0);
  });

  it('stays shown on the page copy there when another message is pinned, and stays on the gateway copy', async () => {
    const { chat, key, moved } = await movedElsewhere('pinned');
    const answer = messageKey(chat.messages[1], 1);
    chat.togglePin(answer);
    expect([...readMarks('pinned', SESSION)].sort()).toEqual([moved, answer].sort());
    expect(chat.pinned.has(key)).toBe(true);
    // Unpinned and pinned again there: the mark is the gateway copy's again.
    chat.togglePin(key);
    chat.togglePin(key);
    expect([...readMarks('pinned', SESSION)].sort()).toEqual([moved, answer].sort());
    expect(chat.pinned.has(key)).toBe(true);
  });
});

describe('the queue behind a run', () => {
  it('moves when the reloaded history shows the run answered (its final was missed across a reconnect) and no word of the run follows', async () => {
    vi.useFakeTimers();
    const { chat, page, callsOf } = setUp();
    await sendText(chat, 'first');
    const sent = chat.messages[0];
    await sendText(chat, 'second');
    chat.resumeRun();
    chat.sendNextQueued();
    page.answer('chat.history', { messages: [stored(sent)] });
    await chat.loadHistory();
    await flush();
    expect([callsOf('chat.send').length, chat.queue.length]).toEqual([1, 1]);

    page.answer('chat.history', { messages: [stored(sent), text('assistant', 'first answered', { timestamp: 9e12 })] });
    await chat.loadHistory();
    await flush();
    // A gateway may store the answer so far while the run streams: the queue waits a while for word of the run.
    expect(callsOf('chat.send').length).toBe(1);
    await vi.advanceTimersByTimeAsync(HISTORY_END_SETTLE_MS);
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['first', 'second']);
    // The final arriving late adds nothing.
    chat.handleChatEvent({ sessionKey: SESSION, runId: callsOf('chat.send')[0].idempotencyKey, state: 'final', message: text('assistant', 'first answered', { timestamp: 9e12 }) });
    expect(texts(chat)).toEqual(['user:first', 'assistant:first answered', 'user:second']);
  });

  it('ended by a reloaded history, takes no late final of its run for another answer (a final without id or stamp)', async () => {
    const { chat, page } = setUp();
    await sendText(chat, 'first');
    const runId = chat.runId!;
    chat.resumeRun();
    page.answer('chat.history', { messages: [stored(chat.messages[0]), text('assistant', 'answered', { timestamp: 9e12 })] });
    await chat.loadHistory();
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: text('assistant', 'answered') });
    expect(texts(chat)).toEqual(['user:first', 'assistant:answered']);
  });

  it('moves when the run\'s message was replaced by the gateway\'s copy before the acknowledgement', async () => {
    vi.useFakeTimers();
    const { chat, page, callsOf } = setUp();
    const ack = page.defer('chat.send');
    const sending = sendText(chat, 'first');
    const sent = chat.messages[0];
    page.answer('chat.history', { messages: [stored(sent)] });
    await chat.loadHistory();
    ack.resolve({ runId: chat.runId, status: 'started' });
    await sending;
    await sendText(chat, 'second');
    // A reconnect: the final was missed; the history shows the answer.
    chat.resumeRun();
    page.answer('chat.history', { messages: [stored(sent), text('assistant', 'first answered', { timestamp: 9e12 })] });
    await chat.loadHistory();
    await flush();
    await vi.advanceTimersByTimeAsync(HISTORY_END_SETTLE_MS);
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['first', 'second']);
  });

  it('waits for a run the reloaded history shows half answered while its events go on: its final replaces that copy, then the queue moves', async () => {
    vi.useFakeTimers();
    const { chat, page, callsOf } = setUp();
    await sendText(chat, 'first');
    const sent = chat.messages[0];
    const runId = chat.runId!;
    await sendText(chat, 'second');
    chat.resumeRun();
    page.answer('chat.history', { messages: [stored(sent), text('assistant', 'part1', { timestamp: 9e12 })] });
    await chat.loadHistory();
    await flush();
    expect(texts(chat)).toEqual(['user:first']);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'delta', message: text('assistant', 'part1 part2') });
    await vi.advanceTimersByTimeAsync(HISTORY_END_SETTLE_MS * 2);
    expect([callsOf('chat.send').length, chat.runId]).toEqual([1, runId]);
    chat.handleChatEvent({ sessionKey: SESSION, runId, state: 'final', message: text('assistant', 'part1 part2 part3', { timestamp: 9e12 + 1 }) });
    await flush();
    expect(callsOf('chat.send').map((params) => params.message)).toEqual(['first', 'second']);
    expect(texts(chat)).toEqual(['user:first', 'assistant:part1 part2 part3', 'user:second']);
  });

  it('of another session does not hold a message sent after a switch', async () => {
    const { chat, page, host, callsOf } = setUp();
    page.defer('chat.send');
    void sendText(chat, 'unacknowledged');
    host.setSessionKey(OTHER);
    chat.resetState();
    page.answer('chat.send', { ok: true });
    await sendText(chat, 'at once');
    expect([callsOf('chat.send').map((params) => [params.sessionKey, params.message]), chat.queue]).toEqual([
      [[SESSION, 'unacknowledged'], [OTHER, 'at once']], [],
    ]);
  });
});
