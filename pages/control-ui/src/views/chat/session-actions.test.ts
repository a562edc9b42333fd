// The chat's session actions and history load against a gateway that does not answer (paused,
// hung): no control stays busy past the bound, the failure says so, and an
// answer that comes after the time-out or after a switch of session changes
// nothing the page shows beyond reloading the session list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { ChatController } from './controller';
import { HISTORY_TIMEOUT_MS } from './history';
import { SESSION_ACTION_TIMEOUT_MS } from './session-actions';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';

const UNANSWERED = 'The gateway did not answer in time. Check the connection and try again.';
const shownError = (chat: ChatController) => (chat.lastError === null ? null : shownText(chat.lastError));

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { chat, page, callsOf };
}

const ACTIONS = [
  ['compact', 'sessions.compact', (chat: ChatController) => chat.compactSession()],
  ['reset', 'sessions.reset', (chat: ChatController) => chat.resetSession()],
  ['a model change', 'sessions.patch', (chat: ChatController) => chat.patchSession({ model: 'gpt-x' })],
  ['steer', 'sessions.steer', (chat: ChatController) => chat.steer('go left')],
] as const;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a session action the gateway does not answer', () => {
  it.each(ACTIONS)('%s ends with a note after the bound; its late answer only reloads the session list', async (_name, method, act) => {
    const { chat, page, callsOf } = setUp();
    const answer = page.defer(method);
    const done = act(chat);
    await vi.advanceTimersByTimeAsync(SESSION_ACTION_TIMEOUT_MS - 1);
    expect(shownError(chat)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(shownError(chat)).toBe(UNANSWERED);
    expect(chat.compactNotice).toBeNull();

    const lists = callsOf('sessions.list').length;
    const histories = callsOf('chat.history').length;
    answer.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(shownError(chat)).toBe(UNANSWERED);
    expect(chat.compactNotice).toBeNull();
    expect(callsOf('chat.history')).toHaveLength(histories);
    // What the gateway did after all shows in the list.
    expect(callsOf('sessions.list')).toHaveLength(lists + 1);
  });

  it.each(ACTIONS)('%s answered after a switch of session shows nothing in the session shown', async (_name, method, act) => {
    const { chat, page, callsOf } = setUp();
    const answer = page.defer(method);
    const done = act(chat);
    chat.switchSession('agent:main:other');
    await vi.advanceTimersByTimeAsync(0);
    chat.lastError = 'an error of the session shown';
    const histories = callsOf('chat.history').length;
    answer.resolve({ ok: true });
    await done;
    await vi.advanceTimersByTimeAsync(0);
    expect(shownError(chat)).toBe('an error of the session shown');
    expect(chat.compactNotice).toBeNull();
    expect(callsOf('chat.history')).toHaveLength(histories);
  });

  it('an earlier compaction answering after a later one was asked leaves the later one\'s notice', async () => {
    const { chat, page } = setUp();
    const first = page.defer('sessions.compact');
    const earlier = chat.compactSession();
    const second = page.defer('sessions.compact');
    const later = chat.compactSession();
    first.resolve({ ok: true });
    await earlier;
    expect(shownText(chat.compactNotice!)).toBe('Compacting…');
    second.resolve({ ok: true });
    await later;
    expect(shownText(chat.compactNotice!)).toBe('Context compacted.');
  });
});

describe('a history load the gateway does not answer', () => {
  it('shows the thread loading no longer than the bound, then the note; its late answer is dropped', async () => {
    const { chat, page } = setUp();
    const answer = page.defer('chat.history');
    chat.switchSession('agent:main:other');
    await vi.advanceTimersByTimeAsync(HISTORY_TIMEOUT_MS - 1);
    expect(chat.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(chat.loading).toBe(false);
    expect(chat.error === null ? null : shownText(chat.error)).toBe(UNANSWERED);
    answer.resolve({ messages: [{ role: 'user', content: 'late', timestamp: 1 }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.messages).toEqual([]);
  });
});
