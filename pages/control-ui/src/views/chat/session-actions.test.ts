// The chat's session actions and history load against a gateway that does not answer (paused,
// hung): no control stays busy past the bound, the failure says so, and an
// answer that comes after the time-out or after a switch of session changes
// nothing the page shows beyond reloading the session list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, shownText } from '../../i18n/i18n';
import { ChatController } from './controller';
import { HISTORY_TIMEOUT_MS } from './history';
import { COMPACT_TIMEOUT_MS, SESSION_ACTION_TIMEOUT_MS } from './session-actions';
import { gatewayError } from '../../../test/support/views/fake-view-app';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';

const UNANSWERED = 'The gateway did not answer in time. Check the connection and try again.';
const shownError = (chat: ChatController) => (chat.lastError === null ? null : shownText(chat.lastError));

function setUp() {
  const { page, host, callsOf } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { chat, page, callsOf };
}

// Each action, its bound, and what its late success shows of its own: compaction's "done", reset's history.
const ACTIONS = [
  ['compact', 'sessions.compact', (chat: ChatController) => chat.compactSession(), COMPACT_TIMEOUT_MS, 'done'],
  ['reset', 'sessions.reset', (chat: ChatController) => chat.resetSession(), SESSION_ACTION_TIMEOUT_MS, 'history'],
  ['a model change', 'sessions.patch', (chat: ChatController) => chat.patchSession({ model: 'gpt-x' }), SESSION_ACTION_TIMEOUT_MS, null],
  ['steer', 'sessions.steer', (chat: ChatController) => chat.steer('go left'), SESSION_ACTION_TIMEOUT_MS, null],
] as const;
const COMPACTED = 'Context compacted.';

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a session action the gateway does not answer', () => {
  it.each(ACTIONS)('%s ends with a note after its bound; its late success takes the note away, reloads the session list and shows its own outcome', async (_name, method, act, bound, showsLate) => {
    const { chat, page, callsOf } = setUp();
    const answer = page.defer(method);
    const done = act(chat);
    await vi.advanceTimersByTimeAsync(bound - 1);
    expect(shownError(chat)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(shownError(chat)).toBe(UNANSWERED);
    expect(chat.compactNotice).toBeNull();

    const lists = callsOf('sessions.list').length;
    const histories = callsOf('chat.history').length;
    answer.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    // "Try again" no longer holds: it was done.
    expect(shownError(chat)).toBeNull();
    expect(chat.compactNotice === null ? null : shownText(chat.compactNotice)).toBe(showsLate === 'done' ? COMPACTED : null);
    expect(callsOf('chat.history')).toHaveLength(histories + (showsLate === 'history' ? 1 : 0));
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
    // Kept by its key, as the chat's other notes: it follows a change of language.
    await i18n.setLocale('zh-CN');
    expect(shownText(chat.error!)).toBe('网关未及时响应，请检查连接后重试。');
    await i18n.setLocale('en');
  });
});

describe('a slash command the gateway does not carry out', () => {
  const COMMANDS = [
    ['/steer go left', 'sessions.steer'],
    ['/model gpt-x', 'sessions.patch'],
    ['/compact', 'sessions.compact'],
    ['/reset', 'sessions.reset'],
  ] as const;
  const FAILURES = [
    ['refused', async (page: ReturnType<typeof setUp>['page'], method: string) => { page.fail(method, gatewayError('UNAVAILABLE', 'busy')); }],
    ['unanswered', async (page: ReturnType<typeof setUp>['page'], method: string) => { page.defer(method); }],
  ] as const;
  const cases = COMMANDS.flatMap(([typed, method]) => FAILURES.map(([how, fail]) => [typed, how, method, fail] as const));

  it.each(cases)('gives "%s" back to the composer when %s, before what was typed since', async (typed, _how, method, fail) => {
    const { chat, page } = setUp();
    await fail(page, method);
    chat.message = typed;
    const sending = chat.send();
    expect(chat.message).toBe('');
    chat.message = 'typed meanwhile';
    await vi.advanceTimersByTimeAsync(COMPACT_TIMEOUT_MS);
    await sending;
    expect(chat.message).toBe(`${typed}\n\ntyped meanwhile`);
    expect(chat.lastError).not.toBeNull();
  });

  // A later command of the same method does not make the earlier one's failure any less its own.
  it.each([
    ['/model gpt-x', '/think high', 'sessions.patch'],
    ['/steer go left', '/steer and faster', 'sessions.steer'],
  ])('gives "%s" back too when "%s" was sent before it failed', async (earlier, later, method) => {
    const { chat, page } = setUp();
    page.defer(method);
    chat.message = earlier;
    const first = chat.send();
    await vi.advanceTimersByTimeAsync(SESSION_ACTION_TIMEOUT_MS / 2);
    chat.message = later;
    const second = chat.send();
    await vi.advanceTimersByTimeAsync(SESSION_ACTION_TIMEOUT_MS);
    await Promise.all([first, second]);
    expect(chat.message.split('\n\n').sort()).toEqual([earlier, later].sort());
  });

  // Sent again from the composer it would be carried out twice (a second steer, a second compaction).
  it.each(COMMANDS)('takes "%s" out of the composer again when it succeeds after its time-out; what was typed around it stays', async (typed, method) => {
    const { chat, page, callsOf } = setUp();
    const answer = page.defer(method);
    chat.message = typed;
    const sending = chat.send();
    chat.message = 'typed before the time-out';
    await vi.advanceTimersByTimeAsync(COMPACT_TIMEOUT_MS);
    await sending;
    expect(chat.message).toBe(`${typed}\n\ntyped before the time-out`);
    chat.message = `${chat.message} and after it`;
    answer.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.message).toBe('typed before the time-out and after it');
    expect(callsOf(method)).toHaveLength(1);
  });

  it('leaves a given-back command the user changed, and takes out only the one that succeeded', async () => {
    const { chat, page } = setUp();
    const steered = page.defer('sessions.steer');
    const patched = page.defer('sessions.patch');
    chat.message = '/steer go left';
    const first = chat.send();
    chat.message = '/model gpt-x';
    const second = chat.send();
    await vi.advanceTimersByTimeAsync(SESSION_ACTION_TIMEOUT_MS);
    await Promise.all([first, second]);
    expect(chat.message).toBe('/model gpt-x\n\n/steer go left');
    chat.message = '/model gpt-y\n\n/steer go left';
    patched.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.message).toBe('/model gpt-y\n\n/steer go left');
    steered.resolve({ ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.message).toBe('/model gpt-y');
  });

  it.each(COMMANDS)('gives "%s" back as it was typed into an empty composer, and keeps it gone once done', async (typed, method) => {
    const { chat, page } = setUp();
    page.fail(method, gatewayError('UNAVAILABLE', 'busy'));
    chat.message = `  ${typed}`;
    await chat.send();
    expect(chat.message).toBe(`  ${typed}`);
    page.answer(method, { ok: true });
    page.answer('chat.history', { messages: [] });
    await chat.send();
    await vi.advanceTimersByTimeAsync(0);
    expect(chat.message).toBe('');
  });
});
