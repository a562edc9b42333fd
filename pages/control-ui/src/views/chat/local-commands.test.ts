// The chat's local commands without the value they need: their usage is
// shown, nothing goes to the gateway, and the text stays to be completed.
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { NOT_CONNECTED_TEXT } from '../../gateway/client';
import { shownText } from '../../i18n/i18n';
import { ChatController } from './controller';

function setUp() {
  const { page, host } = fakeChatPage();
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  return { page, chat };
}

beforeEach(() => {
  localStorage.clear();
});

describe('a command that needs a value, sent without one', () => {
  it.each([
    ['/model', '/model needs a value. Set this session\'s model: /model <id>'],
    ['/model ', '/model needs a value. Set this session\'s model: /model <id>'],
    ['/think', '/think needs a value. Set the thinking level: /think off|minimal|low|medium|high'],
    ['/verbose  ', '/verbose needs a value. Set the verbose level: /verbose off|on|full'],
    ['/steer', '/steer needs a value. Steer the running answer: /steer <message>'],
    ['/STEER \n ', '/steer needs a value. Steer the running answer: /steer <message>'],
  ])('%j shows its usage and sends nothing', async (text, usage) => {
    const { page, chat } = setUp();
    chat.message = text;
    await chat.send();
    expect(page.requests).toEqual([]);
    expect(shownText(chat.lastError!)).toBe(usage);
    expect(chat.message).toBe(text);
    expect(chat.messages).toEqual([]);
  });

  it('runs nothing when handed to the controller directly either', async () => {
    const { page, chat } = setUp();
    await chat.runLocalCommand({ name: 'model', argument: '' });
    expect(page.requests).toEqual([]);
    expect(shownText(chat.lastError!)).toContain('/model <id>');
  });

  it('leaves the commands whose value is optional or that take none running', async () => {
    const { page, chat } = setUp();
    for (const text of ['/fast', '/compact', '/model gpt-x']) {
      chat.message = text;
      await chat.send();
    }
    expect(page.requests.map((request) => request.method)).toEqual(expect.arrayContaining(['sessions.patch', 'sessions.compact']));
    expect(chat.lastError).toBeNull();
  });
});

describe('a command that asks the gateway, without a connection', () => {
  it.each(['/model gpt-x', '/think high', '/fast', '/reset', '/new', '/compact', '/steer go left'])('%j says so and keeps the text', async (text) => {
    const { page, chat } = setUp();
    page.disconnect();
    chat.message = text;
    await chat.send();
    expect([chat.lastError, chat.message, page.requests]).toEqual([NOT_CONNECTED_TEXT, text, []]);
  });

  it('a stop word says so too', async () => {
    const { page, chat } = setUp();
    page.disconnect();
    await chat.abort();
    expect(chat.lastError).toBe(NOT_CONNECTED_TEXT);
  });

  it('the page\'s own commands still run', async () => {
    const { page, chat } = setUp();
    page.disconnect();
    chat.message = '/help';
    await chat.send();
    expect([chat.lastError, chat.message, chat.messages.length]).toEqual([null, '', 1]);
  });
});
