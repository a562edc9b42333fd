import { render } from 'lit';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n';
import { ChatController } from './controller';
import { fakeChatPage } from '../../../test/support/views/chat/fake-chat-host';
import { loadMarkdown, markdownReady } from './markdown-chunk';
import { renderChat, renderChatControls } from './view';

afterEach(async () => {
  document.body.replaceChildren();
  await i18n.setLocale('en');
});

const text = (content: string) => ({ role: 'assistant', content: [{ type: 'text', text: content }], timestamp: 1 });

function show(prepare: (chat: ChatController, host: ReturnType<typeof fakeChatPage>['host']) => void) {
  const { host } = fakeChatPage();
  const chat = new ChatController(host);
  prepare(chat, host);
  const container = document.createElement('div');
  document.body.append(container);
  render(renderChat(chat), container);
  const controls = document.createElement('div');
  render(renderChatControls(chat), controls);
  return { container, controls, chat };
}

describe('renderChat', () => {
  it('writes a tool output\'s size as the chosen language groups numbers', () => {
    const { container } = show((chat, host) => {
      host.settings = { ...host.settings, chatShowToolCalls: true };
      chat.messages = [{ role: 'toolResult', content: [{ type: 'text', text: 'x'.repeat(12345) }], timestamp: 1, id: 't1' }];
    });
    expect(container.querySelector('.chat-tool__open')!.textContent).toBe('Tool output · 12,345 chars');
  });

  it('shows a message\'s time of day, and its date too when it is of an earlier day', () => {
    const now = Date.now();
    const earlier = now - 3 * 86_400_000;
    const { container } = show((chat) => {
      chat.messages = [{ ...text('old'), timestamp: earlier }, { ...text('new'), timestamp: now }];
    });
    const times = [...container.querySelectorAll('.chat-msg__meta > span')].map((node) => node.textContent);
    expect(times).toEqual([new Date(earlier).toLocaleString('en', { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' }),
      new Date(now).toLocaleTimeString('en', { hour: 'numeric', minute: 'numeric', second: 'numeric' })]);
  });

  it('shows no bubble for a message of tool calls alone while tool calls are hidden, and its calls while they are shown', () => {
    const toolsOnly = { role: 'assistant', content: [{ type: 'toolCall', name: 'read_file', arguments: { path: 'a' } }], timestamp: 2, id: 'tools' };
    for (const shown of [false, true]) {
      const { container } = show((chat, host) => {
        host.settings = { ...host.settings, chatShowToolCalls: shown };
        chat.messages = [text('before'), toolsOnly, { ...text('after'), timestamp: 3 }];
      });
      expect([...container.querySelectorAll('.chat-msg')].map((node) => node.textContent!.includes('read_file') ? 'tools' : node.querySelector('.chat-text')?.textContent?.trim()))
        .toEqual(shown ? ['before', 'tools', 'after'] : ['before', 'after']);
      document.body.replaceChildren();
    }
  });

  it('shows the conversation without silent replies or locally hidden messages', () => {
    const { container } = show((chat) => {
      chat.messages = [{ role: 'user', content: 'hi', timestamp: 1, id: 'u1' }, text('NO_REPLY'), { ...text('hidden'), id: 'h1' }, text('visible')];
      chat.hidden = new Set(['h1']);
    });
    expect([...container.querySelectorAll('.chat-msg .chat-text')].map((node) => node.textContent!.trim())).toEqual(['hi', 'visible']);
  });

  // Each kept by its key, so that it follows the language: written out when shown.
  it('follows a change of language in the page\'s own notes: a lost run, a resend not sent, a command\'s usage', async () => {
    if (!markdownReady()) await new Promise<void>((ready) => loadMarkdown(ready));
    const { container, chat } = show((chat) => {
      chat.runId = 'run-1';
      chat.resumeRun(true);
      chat.returnToComposer([{ id: 'q1', text: 'again', attachments: [], waitsForRunId: null, idempotencyKey: 'k1', sessionKey: chat.sessionKey }]);
    });
    chat.message = '/model';
    await chat.send();
    const shown = () => {
      render(renderChat(chat), container);
      return [...container.querySelectorAll('.chat-msg .chat-text, .chat-last-error')].map((node) => node.textContent!.trim()).filter((line) => line !== 'again');
    };
    expect(shown()).toEqual([
      'The gateway restarted; the answer in progress was lost. Send the question again if you still need it.',
      '错误: This message was waiting to be sent again and has not been sent.',
      '/model needs a value. Set this session\'s model: /model <id>',
    ]);
    await i18n.setLocale('zh-CN');
    expect(shown()).toEqual([
      '网关已重启，正在生成的回答已丢失。如仍需要，请重新发送问题。',
      '错误: 此消息正等待重新发送，尚未发送。',
      '/model 需要一个值。设置此会话的模型：/model <id>',
    ]);
  });

  it('shows queued messages as queued and offers stop while a run streams', () => {
    const { container } = show((chat) => {
      chat.runId = 'run-1';
      chat.stream = 'partial answer';
      chat.queue = [{ id: 'q1', text: 'next question', attachments: [], waitsForRunId: 'run-1' }];
    });
    expect(container.querySelector('.chat-queue__item')!.textContent!.replace(/\s+/g, ' ').trim()).toBe('Queued next question ×');
    expect(container.querySelector('.chat-msg--streaming .chat-text')!.textContent!.trim()).toBe('partial answer');
    expect(container.querySelector('.chat-composer__stop')).not.toBeNull();
    expect(container.querySelector('.chat-composer__send')!.textContent!.trim()).toBe('Queue');
  });

  it('shows the last error and the view\'s own error apart', () => {
    const { container } = show((chat) => {
      chat.lastError = 'model overloaded';
      chat.error = 'This connection is missing operator.read, so existing chat history cannot be loaded yet.';
    });
    expect(container.querySelector('.chat-last-error')!.textContent).toBe('model overloaded');
    expect(container.querySelector('.chat-error')!.textContent).toContain('existing chat history');
  });

  it.each([
    [false, { chatShowThinking: 'false', chatShowToolCalls: 'false', chatFocusMode: 'false' }, null],
    [true, { chatShowThinking: 'false', chatShowToolCalls: 'true', chatFocusMode: 'true' }, 'Not available during onboarding'],
  ])('the toggles in onboarding %s', (onboarding, pressed, title) => {
    const { controls } = show((_chat, host) => {
      host.onboarding = onboarding;
      host.settings = { ...host.settings, chatShowThinking: false, chatShowToolCalls: false, chatFocusMode: false };
    });
    const toggles = [...controls.querySelectorAll<HTMLButtonElement>('[data-toggle]')];
    expect(Object.fromEntries(toggles.map((toggle) => [toggle.dataset.toggle, toggle.getAttribute('aria-pressed')]))).toEqual(pressed);
    for (const toggle of toggles) {
      expect(toggle.disabled).toBe(onboarding);
      if (title) expect(toggle.title).toBe(title);
    }
  });

  it('reads its own "don\'t ask again" box, whatever else on the page carries its old id', () => {
    const lookalike = Object.assign(document.createElement('input'), { type: 'checkbox', id: 'chat-hide-skip' });
    document.body.append(lookalike);
    const { container, chat } = show((chat) => {
      chat.messages = [{ ...text('one'), id: 'm1' }, { ...text('two'), id: 'm2' }];
    });
    chat.requestHide('m1');
    render(renderChat(chat), container);
    container.querySelector<HTMLInputElement>('.chat-hide-confirm input[type=checkbox]')!.checked = true;
    container.querySelector<HTMLButtonElement>('.chat-hide-confirm [data-action=confirm]')!.click();
    chat.requestHide('m2');
    expect([...chat.hidden]).toEqual(['m1', 'm2']);
    expect(chat.pendingHide).toBeNull();
  });

  it('follows a change of language in the messages it keeps, the /help note included', async () => {
    // The renderer in place first: its arrival would re-render every message anyway.
    if (!markdownReady()) await new Promise<void>((ready) => loadMarkdown(ready));
    const { container, chat } = show((chat) => {
      chat.messages = [{ ...text('hello'), id: 'm1' }];
    });
    await chat.runLocalCommand({ name: 'help', argument: '' });
    render(renderChat(chat), container);
    const pin = () => container.querySelector('[data-key=m1] [data-action=pin]')!.textContent!.trim();
    const note = () => container.querySelector('.chat-msg:last-of-type .chat-text')!.textContent!;
    expect(pin()).toBe('Pin');
    expect(note()).toContain('/help — List the chat commands');
    // A usage shows as typed, not taken for an HTML tag.
    expect(note()).toContain('/model <id>');
    await i18n.setLocale('zh-CN');
    render(renderChat(chat), container);
    expect(pin()).toBe('置顶');
    expect(note()).toContain('/help — 列出聊天命令');
  });
});
