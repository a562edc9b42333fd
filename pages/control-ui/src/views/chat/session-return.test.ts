// A session the user leaves while the gateway may still run something there
// keeps it for the return: its run, its send on the way, its held send and
// its unconfirmed stop still hold the queue there (one run at a time), what
// the gateway does meanwhile counts, and a stop the user asked still stops.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { messageText } from './chat-message';
import { ChatController } from './controller';
import { ABORT_SETTLE_MS, RUN_WORD_MS } from './run-events';
import { storeRuns } from './run-store';
import { ABORT_TIMEOUT_MS, SEND_TIMEOUT_MS } from './send-queue';

const SESSION = 'agent:main:main';
const OTHER = 'agent:main:other';
const assistant = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }] });
const event = (runId: string, state: string, text = 'answer') => ({ sessionKey: SESSION, runId, state, message: assistant(text) });
const texts = (chat: ChatController) => chat.messages.map((m) => `${m.role}:${messageText(m)}`);

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  const goTo = (key: string) => {
    host.setSessionKey(key);
    chat.resetState();
  };
  const sent = () => callsOf('chat.send').map((params) => params.message);
  /** Types `text` and sends it; answers the key of a send that went out. */
  const type = async (text: string) => {
    chat.message = text;
    const sending = chat.send();
    const key = chat.runId;
    await sending;
    return key;
  };
  return { page, host, chat, callsOf, goTo, sent, type };
}

type Chat = ReturnType<typeof setUp>;

/** The gateway's acknowledgement of "one", held back until the case gives it. */
const firstAnswer = new WeakMap<ChatController, { resolve(value: unknown): void }>();

/** "one" sent; what the gateway does with it is up to each case. Answers its key. */
async function sendOne({ page, chat }: Chat, answer: 'acknowledged' | 'inFlight' | 'held'): Promise<string> {
  if (answer !== 'acknowledged') firstAnswer.set(chat, page.defer('chat.send'));
  if (answer === 'held') page.defer('health');
  chat.message = 'one';
  void chat.send();
  const key = chat.runId!;
  await vi.advanceTimersByTimeAsync(answer === 'held' ? SEND_TIMEOUT_MS : 0);
  page.answer('chat.send', { ok: true });
  return key;
}

/** The gateway acknowledges "one" now (nothing when it did at once). */
const acknowledgeOne = (chat: ChatController) => firstAnswer.get(chat)?.resolve({ ok: true });

/** "one" streams, Stop is pressed and the gateway does not answer it in time. */
async function stopUnanswered(setup: Chat): Promise<string> {
  const key = await sendOne(setup, 'acknowledged');
  setup.chat.handleChatEvent(event(key, 'delta', 'part'));
  setup.page.defer('chat.abort');
  void setup.chat.abort();
  await vi.advanceTimersByTimeAsync(ABORT_TIMEOUT_MS);
  setup.page.answer('chat.abort', { ok: true });
  return key;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a session left while the gateway may still run something there', () => {
  it.each<[string, (setup: Chat) => Promise<string>, (setup: Chat, key: string) => void | Promise<void>, boolean]>([
    ['an acknowledged run', (setup) => sendOne(setup, 'acknowledged'), () => {}, true],
    ['a send waiting for its acknowledgement', (setup) => sendOne(setup, 'inFlight'), () => {}, true],
    ['a send whose acknowledgement timed out', (setup) => sendOne(setup, 'held'), () => {}, true],
    // Stop was pressed already: it stays waiting for the gateway's word of the end.
    ['a run whose stop went unanswered', stopUnanswered, () => {}, false],
    ['a held send the gateway acknowledged meanwhile', (setup) => sendOne(setup, 'held'), ({ chat }) => acknowledgeOne(chat), true],
    ['a held send whose run spoke meanwhile', (setup) => sendOne(setup, 'held'), ({ chat }, key) => chat.handleChatEvent(event(key, 'delta', 'part')), true],
  ])('holds what is typed there on return: %s, until that run ends', async (_name, start, meanwhile, stoppable) => {
    const setup = setUp();
    const { chat, goTo, sent, type } = setup;
    const key = await start(setup);
    goTo(OTHER);
    expect(chat.busy).toBe(false);
    await meanwhile(setup, key);
    await vi.advanceTimersByTimeAsync(0);
    goTo(SESSION);
    expect([chat.busy, chat.stoppable]).toEqual([true, stoppable]);
    await type('two');
    expect(chat.queue.map((item) => item.text)).toEqual(['two']);
    expect(sent()).toEqual(['one']);
    acknowledgeOne(chat);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one']);
    chat.handleChatEvent(event(key, 'final'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['one', 'two']);
  });

  it.each<[string, (setup: Chat) => Promise<string>, string]>([
    ['its final', (setup) => sendOne(setup, 'acknowledged'), 'final'],
    ['its error', (setup) => sendOne(setup, 'acknowledged'), 'error'],
    ['the end of the run whose stop went unanswered', stopUnanswered, 'aborted'],
  ])('sends what is typed at once on return when the gateway showed the end meanwhile: %s', async (_name, start, end) => {
    const setup = setUp();
    const { chat, goTo, sent, type } = setup;
    const key = await start(setup);
    goTo(OTHER);
    chat.handleChatEvent({ ...event(key, end), sessionKey: SESSION });
    goTo(SESSION);
    expect(chat.busy).toBe(false);
    await type('two');
    expect(sent()).toEqual(['one', 'two']);
  });

  it('shows the question of a send still on its way again on return', async () => {
    const setup = setUp();
    await sendOne(setup, 'inFlight');
    setup.goTo(OTHER);
    setup.page.answer('chat.history', { messages: [] });
    setup.goTo(SESSION);
    await setup.chat.loadHistory();
    expect(texts(setup.chat)).toEqual(['user:one']);
  });

  it.each<[string, (setup: Chat, key: string) => void | Promise<void>]>([
    ['its late acknowledgement', ({ chat }) => acknowledgeOne(chat)],
    ['its run\'s first delta', ({ chat }, key) => chat.handleChatEvent(event(key, 'delta', 'part'))],
  ])('stops a held send the user stopped, should the gateway take it after the user left: %s', async (_name, taken) => {
    const setup = setUp();
    const { chat, page, callsOf, goTo } = setup;
    const key = await sendOne(setup, 'held');
    page.answer('chat.abort', { ok: true, aborted: false });
    await chat.abort();
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId: key }]);
    goTo(OTHER);
    await taken(setup, key);
    await vi.advanceTimersByTimeAsync(0);
    expect(callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId: key }, { sessionKey: SESSION, runId: key }]);
  });

  it('asks the gateway to confirm a run left before a reconnect, and ends it with a note when no word of it comes', async () => {
    const setup = setUp();
    const { chat, goTo, sent, type } = setup;
    const key = await sendOne(setup, 'acknowledged');
    goTo(OTHER);
    chat.resumeRun(false);
    goTo(SESSION);
    expect(chat.runId).toBe(key);
    await type('two');
    expect(sent()).toEqual(['one']);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    expect(chat.messages.filter((message) => message.local === 'note')).toHaveLength(1);
    expect(sent()).toEqual(['one', 'two']);
  });

  it('keeps a run left before a reconnect when the gateway speaks of it while the user is away', async () => {
    const setup = setUp();
    const { chat, goTo } = setup;
    const key = await sendOne(setup, 'acknowledged');
    goTo(OTHER);
    chat.resumeRun(false);
    chat.handleChatEvent(event(key, 'delta', 'part'));
    goTo(SESSION);
    await vi.advanceTimersByTimeAsync(2 * RUN_WORD_MS);
    expect([chat.runId, chat.lastError]).toEqual([key, null]);
  });

  it('ends a run left before a restart of the gateway on return, with its note, and sends what is typed', async () => {
    const setup = setUp();
    const { chat, goTo, sent, type } = setup;
    await sendOne(setup, 'acknowledged');
    goTo(OTHER);
    chat.resumeRun(true);
    goTo(SESSION);
    expect([chat.runId, chat.busy, chat.lastError !== null]).toEqual([null, false, true]);
    await type('two');
    expect(sent()).toEqual(['one', 'two']);
  });

  it('forgets every session\'s run for another gateway', async () => {
    const setup = setUp();
    const { chat, goTo } = setup;
    await sendOne(setup, 'held');
    goTo(OTHER);
    chat.forgetGateway();
    goTo(SESSION);
    expect(chat.busy).toBe(false);
  });
});

describe('a run taken up again before its next delta, then stopped', () => {
  it.each<[string, (setup: Chat) => ChatController]>([
    ['after a return to its session', ({ chat, goTo }) => {
      goTo(OTHER);
      goTo(SESSION);
      return chat;
    }],
    ['after a reload', (setup) => {
      window.dispatchEvent(new Event('pagehide'));
      const chat = new ChatController(setup.host, async () => new Response('{}', { status: 404 }));
      chat.resumeRun(false);
      return chat;
    }],
  ])('shows what the gateway kept of its answer: %s', async (_name, takeUp) => {
    const setup = setUp();
    const key = await sendOne(setup, 'acknowledged');
    setup.chat.handleChatEvent(event(key, 'delta', 'part'));
    const chat = takeUp(setup);
    const loads = setup.callsOf('chat.history').length;
    setup.page.answer('chat.history', { messages: [{ role: 'user', content: [{ type: 'text', text: 'one' }], idempotencyKey: key }, assistant('part')] });
    await chat.abort();
    chat.handleChatEvent({ sessionKey: SESSION, runId: key, state: 'aborted' });
    await vi.advanceTimersByTimeAsync(0);
    expect(setup.callsOf('chat.history').length).toBe(loads + 1);
    expect(texts(chat)).toEqual(['user:one', 'assistant:part']);
  });
});

describe('the chat\'s own switch of session, on a page that resets the chat as it shows another session', () => {
  it('resets once, so the note of a run a restart ended while the user was away stays', async () => {
    const setup = setUp();
    const { chat, host } = setup;
    let resets = 0;
    host.setSessionKey = (key) => {
      host.sessionKey = key;
      chat.resetState();
    };
    const reset = chat.resetState.bind(chat);
    chat.resetState = () => {
      resets += 1;
      reset();
    };
    await sendOne(setup, 'acknowledged');
    chat.switchSession(OTHER);
    chat.resumeRun(true);
    chat.switchSession(SESSION);
    expect(resets).toBe(2);
    expect(chat.messages.filter((message) => message.local === 'note')).toHaveLength(1);
    expect(chat.lastError).not.toBeNull();
  });
});

describe('a reload of the page while the gateway may still run something', () => {
  /** The page goes and a new one opens in the same tab; its first hello comes. */
  function reload({ host }: Chat) {
    window.dispatchEvent(new Event('pagehide'));
    const { page, callsOf } = fakeChatPage();
    const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
    page.app.gatewayClient = host.gatewayClient;
    chat.resumeRun(false);
    return { chat, callsOf };
  }

  it.each<[string, (setup: Chat) => Promise<string>]>([
    ['a run streaming', (setup) => sendOne(setup, 'acknowledged')],
    ['a send waiting for its acknowledgement', (setup) => sendOne(setup, 'inFlight')],
  ])('holds what is typed after the reload until the gateway shows the run ended: %s', async (_name, start) => {
    const setup = setUp();
    const key = await start(setup);
    const { chat } = reload(setup);
    expect([chat.busy, chat.stoppable]).toEqual([true, true]);
    chat.message = 'two';
    await chat.send();
    expect(chat.queue.map((item) => item.text)).toEqual(['two']);
    chat.handleChatEvent(event(key, 'delta', 'part'));
    await vi.advanceTimersByTimeAsync(2 * RUN_WORD_MS);
    expect(chat.queue).toHaveLength(1);
    chat.handleChatEvent(event(key, 'final'));
    await vi.advanceTimersByTimeAsync(0);
    expect(setup.sent()).toEqual(['one', 'two']);
  });

  it('asks again to stop a run whose stop went unanswered before the reload, and holds what is typed until the gateway answers', async () => {
    const setup = setUp();
    const key = await stopUnanswered(setup);
    const again = setup.page.defer('chat.abort');
    const { chat } = reload(setup);
    expect(setup.callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId: key }, { sessionKey: SESSION, runId: key }]);
    chat.message = 'two';
    await chat.send();
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS);
    expect(chat.queue).toHaveLength(1);
    again.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(ABORT_SETTLE_MS);
    expect(setup.sent()).toEqual(['one', 'two']);
  });

  it('brings a send the reload cut before its acknowledgement back unsent under its key, and holds what is typed a while, without a note', async () => {
    const setup = setUp();
    const key = await sendOne(setup, 'inFlight');
    const cut = storeRuns(setup.chat);
    expect(cut.map((message) => [message.role, message.unsent === true, message.idempotencyKey ?? message.failedSend])).toEqual([['user', true, key], ['assistant', false, key]]);
    const { chat } = reload(setup);
    expect([chat.busy, chat.stoppable]).toEqual([true, true]);
    chat.message = 'two';
    await chat.send();
    expect(setup.sent()).toEqual(['one']);
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    expect(setup.sent()).toEqual(['one', 'two']);
    expect(chat.messages.filter((message) => message.local === 'note')).toEqual([]);
  });

  /** "one" held, then taken back into the composer with Edit; answers its key. */
  async function editHeld(setup: Chat): Promise<string> {
    const key = await sendOne(setup, 'held');
    setup.chat.editUnsent(key);
    return key;
  }

  it.each<[string, (setup: Chat) => Promise<string>]>([
    ['left in the composer', editHeld],
    ['queued unchanged', async (setup) => {
      const key = await editHeld(setup);
      await setup.chat.send();
      expect(setup.chat.queue).toHaveLength(1);
      return key;
    }],
    ['left with blanks typed around it', async (setup) => {
      const key = await editHeld(setup);
      setup.chat.message = ' one\n';
      return key;
    }],
    ['an image alone', async ({ page, chat }) => {
      page.defer('chat.send');
      page.defer('health');
      chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
      void chat.send();
      const key = chat.runId!;
      await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
      page.answer('chat.send', { ok: true });
      chat.editUnsent(key);
      expect(chat.attachments).toHaveLength(1);
      return key;
    }],
  ])('keeps a held send taken back into the composer (%s) as the unsent message it was, so the gateway taking it late leaves nothing to send twice', async (_name, edit) => {
    const setup = setUp();
    const key = await edit(setup);
    // The next page, its modules (and what they read once per page) anew.
    window.dispatchEvent(new Event('pagehide'));
    vi.resetModules();
    const { ChatController: NextController } = await import('./controller');
    const next = fakeChatPage();
    const chat = new NextController(next.host, async () => new Response('{}', { status: 404 }));
    next.page.app.gatewayClient = setup.host.gatewayClient;
    chat.resumeRun(false);
    setup.page.answer('chat.history', { messages: [] });
    await chat.load();
    expect([chat.message, chat.attachments, chat.queue]).toEqual(['', [], []]);
    expect(chat.messages.filter((message) => message.unsent).map((message) => message.idempotencyKey)).toEqual([key]);

    chat.handleChatEvent(event(key, 'delta', 'part'));
    chat.handleChatEvent(event(key, 'final'));
    await vi.advanceTimersByTimeAsync(0);
    expect(texts(chat).at(-1)).toBe('assistant:answer');
    expect(chat.messages.some((message) => message.unsent)).toBe(false);
    expect(setup.callsOf('chat.send')).toHaveLength(1);
  });

  it.each<[string, (setup: Chat) => Promise<string>]>([
    ['a held send the gateway had not taken', async (setup) => {
      const key = await sendOne(setup, 'held');
      setup.page.answer('chat.abort', { ok: true, aborted: false });
      await setup.chat.abort();
      return key;
    }],
    ['a send on its way', async (setup) => {
      const key = await sendOne(setup, 'inFlight');
      setup.page.answer('chat.abort', { ok: true, aborted: false });
      await setup.chat.abort();
      return key;
    }],
  ])('stops, should the gateway take it after the reload, %s that the user stopped before it', async (_name, stopped) => {
    const setup = setUp();
    const key = await stopped(setup);
    expect(setup.callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId: key }]);
    const { chat } = reload(setup);
    chat.handleChatEvent(event(key, 'delta', 'part'));
    await vi.advanceTimersByTimeAsync(0);
    expect(setup.callsOf('chat.abort')).toEqual([{ sessionKey: SESSION, runId: key }, { sessionKey: SESSION, runId: key }]);
  });

  it('ends a run the gateway does not speak of after the reload with a note, and sends what waits', async () => {
    const setup = setUp();
    await sendOne(setup, 'acknowledged');
    const { chat } = reload(setup);
    chat.message = 'two';
    await chat.send();
    await vi.advanceTimersByTimeAsync(RUN_WORD_MS);
    expect(chat.messages.filter((message) => message.local === 'note')).toHaveLength(1);
    expect(setup.sent()).toEqual(['one', 'two']);
  });

  it('finds the run\'s question in a history that repeats no keys, by the copy the page kept', async () => {
    const setup = setUp();
    const key = await sendOne(setup, 'acknowledged');
    const { chat } = reload(setup);
    setup.page.answer('chat.history', { messages: [{ role: 'user', content: [{ type: 'text', text: 'one' }], timestamp: Date.now() }] });
    await chat.loadHistory();
    expect(chat.runMessage !== null && messageText(chat.runMessage)).toBe('one');
    chat.handleChatEvent(event(key, 'final'));
    expect(texts(chat)).toEqual(['user:one', 'assistant:answer']);
  });
});
