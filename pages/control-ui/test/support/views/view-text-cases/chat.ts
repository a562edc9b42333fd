// The chat view: an empty thread and one still loading; a loaded history
// with pins, a hidden message, a tool's output in the side panel and a
// finished compaction; a run streaming with its queue, tool calls and an
// attachment; the failures (each shown as it came or as quoted); and the
// hide question, the /help note and onboarding. Messages render through the
// markdown renderer, as the user sees them.
import { render } from 'lit';
import { vi } from 'vitest';
import { NOT_CONNECTED_TEXT } from '../../../../src/gateway/client';
import { CONNECT_FAILED_TEXT, GatewayRequestError, MAPPED_TEXTS, missingScopeText } from '../../../../src/gateway/errors';
import { ChatController } from '../../../../src/views/chat/controller';
import { fakeChatPage } from '../chat/fake-chat-host';
import { loadMarkdown, markdownReady } from '../../../../src/views/chat/markdown-chunk';
import { CHAT_ERROR_TEXT } from '../../../../src/views/chat/run-events';
import { SEND_ERROR_PREFIX, SEND_TIMEOUT_MS, SEND_TIMEOUT_TEXT } from '../../../../src/views/chat/send-queue';
import { SLASH_COMMANDS, helpLine } from '../../../../src/views/chat/slash-commands';
import { TRUNCATION_NOTE } from '../../../../src/views/chat/tool-stream';
import { renderChat, renderChatControls } from '../../../../src/views/chat/view';
import { missingScopeError } from '../fake-view-app';
import { THINKING_LEVELS, VERBOSE_LEVELS } from '../../../../src/views/session-levels';
import { TS, timeOfDay, type ViewTextCase } from './cases';

const SESSION = 'agent:main:main';
const SESSIONS = { sessions: [{ key: SESSION, displayName: 'Main session', model: 'provider/model-a' }, { key: 'agent:ops:main', label: 'Ops' }] };
const AGENTS = { defaultId: 'main', agents: [{ id: 'main', name: 'Main' }, { id: 'ops' }] };
const MODELS = { models: [{ id: 'model-a', provider: 'provider' }, { id: 'other/model-b' }] };
const HISTORY = {
  messages: [
    { role: 'user', content: 'What is in the report?', timestamp: TS, id: 'm1' },
    {
      role: 'assistant', timestamp: TS + 1000, id: 'm2',
      content: [
        { type: 'thinking', thinking: 'The user wants the summary' },
        { type: 'text', text: 'Let me read it first' },
        { type: 'toolCall', name: 'read_file', arguments: { path: '/srv/report.txt' } },
      ],
    },
    { role: 'toolResult', content: [{ type: 'text', text: 'quarterly figures' }], timestamp: TS + 2000, id: 'm3' },
    { role: 'assistant', content: 'NO_REPLY', timestamp: TS + 3000, id: 'm4' },
    { role: 'assistant', content: [{ type: 'text', text: 'The report lists the quarterly figures' }, { type: 'image', mimeType: 'image/png', data: 'AAAA' }], timestamp: TS + 4000, id: 'm5' },
    { role: 'user', content: 'Thanks', timestamp: TS + 5000, id: 'm6' },
  ],
};
// Past the cut; figures only, so that the walker need not try every table
// text at each of its places.
const LONG_OUTPUT = '0123456789'.repeat(12_500);
/** What the fixture gave the chat, with the times as the browser writes them. */
const DATA = [SESSIONS, AGENTS, MODELS, HISTORY, THINKING_LEVELS, VERBOSE_LEVELS, HISTORY.messages.map((m) => timeOfDay(m.timestamp))];

const sentAt = (chat: ChatController) => chat.messages.filter((m) => typeof m.timestamp === 'number').map((m) => timeOfDay(m.timestamp!));

async function chatPage(settings: { thinking?: boolean; toolCalls?: boolean } = {}) {
  // Pins and hidden marks of an earlier page stay in this browser otherwise.
  localStorage.clear();
  const { page, host } = fakeChatPage();
  host.settings = { ...host.settings, chatShowThinking: settings.thinking ?? false, chatShowToolCalls: settings.toolCalls ?? false };
  page.answer('sessions.list', SESSIONS).answer('agents.list', AGENTS).answer('models.list', MODELS).answer('chat.history', HISTORY);
  const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
  if (!markdownReady()) await new Promise<void>((ready) => loadMarkdown(ready));
  return { page, host, chat };
}

const shown = (...chats: ChatController[]) => () => chats.flatMap((chat) => [renderChat(chat), renderChatControls(chat)]);

// The click a button of the view would make.
function click(chat: ChatController, selector: string): void {
  const container = document.createElement('div');
  render(renderChat(chat), container);
  container.querySelector<HTMLElement>(selector)!.click();
}

export const CHAT_CASES: ViewTextCase[] = [
  {
    name: 'chat: an empty thread with its pickers, a history still loading',
    build: async () => {
      const empty = await chatPage();
      empty.page.answer('chat.history', { messages: [] });
      await empty.chat.load();
      const waiting = await chatPage();
      waiting.page.defer('chat.history');
      void waiting.chat.load();
      return { render: shown(empty.chat, waiting.chat), data: DATA };
    },
  },
  {
    name: 'chat: a loaded history with thinking and tool calls, a pinned and a hidden message, a tool output in the side panel, the compaction done',
    build: async () => {
      const { chat } = await chatPage({ thinking: true, toolCalls: true });
      await chat.load();
      chat.togglePin('m2');
      chat.togglePin('m5');
      chat.requestHide('m6');
      chat.confirmHide(false);
      click(chat, '.chat-tool__open');
      await chat.compactSession();
      return { render: shown(chat), data: DATA };
    },
  },
  {
    name: 'chat: a run streaming with two queued messages, its tool call cut in the side panel, an image in the composer; a run before its first words',
    build: async () => {
      const { page, chat } = await chatPage({ toolCalls: true });
      await chat.load();
      page.defer('chat.send');
      chat.message = 'Summarise the report';
      void chat.send();
      chat.handleChatEvent({ sessionKey: SESSION, runId: chat.runId, state: 'delta', message: { role: 'assistant', content: 'The figures are' } });
      chat.handleAgentEvent({ sessionKey: SESSION, runId: chat.runId, stream: 'tool', data: { toolCallId: 't1', name: 'read_log', phase: 'result', result: LONG_OUTPUT } });
      chat.message = 'And the costs?';
      await chat.send();
      chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
      chat.message = 'This chart too';
      await chat.send();
      chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,BBBB' });
      click(chat, '.chat-tool-entry .chat-tool');
      const quiet = await chatPage();
      quiet.page.defer('chat.send');
      quiet.chat.message = 'Anything new?';
      void quiet.chat.send();
      return {
        render: shown(chat, quiet.chat),
        data: [...DATA, 'Summarise the report', 'The figures are', 'read_log', 'result', 'And the costs?', 'This chart too', 'Anything new?', sentAt(chat), sentAt(quiet.chat)],
      };
    },
    quoted: [TRUNCATION_NOTE],
  },
  {
    name: 'chat: a search without a match, history without operator.read, failed sends, a run that failed without a text, no connection',
    build: async () => {
      const searched = await chatPage();
      await searched.chat.load();
      searched.chat.setSearch('invoices');
      const unread = await chatPage();
      unread.page.fail('chat.history', missingScopeError());
      await unread.chat.load();
      const refused = await chatPage();
      await refused.chat.load();
      refused.page.fail('chat.send', new GatewayRequestError({ code: 'INVALID_REQUEST', message: 'unauthorized', details: { code: 'AUTH_UNAUTHORIZED' } }));
      refused.chat.message = 'Hello';
      await refused.chat.send();
      const timedOut = await chatPage();
      timedOut.page.defer('chat.send');
      timedOut.chat.message = 'Hello';
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      try {
        const sending = timedOut.chat.send();
        await vi.advanceTimersByTimeAsync(SEND_TIMEOUT_MS);
        await sending;
      } finally {
        vi.useRealTimers();
      }
      const failedRun = await chatPage();
      await failedRun.chat.load();
      failedRun.page.defer('chat.send');
      failedRun.chat.message = 'Hello';
      void failedRun.chat.send();
      failedRun.chat.handleChatEvent({ sessionKey: SESSION, runId: failedRun.chat.runId, state: 'error' });
      const offline = await chatPage();
      offline.page.disconnect();
      offline.chat.message = 'Hello';
      await offline.chat.send();
      return {
        render: shown(searched.chat, unread.chat, refused.chat, timedOut.chat, failedRun.chat, offline.chat),
        data: [...DATA, 'invoices', 'Hello', ...[refused, timedOut, failedRun].map(({ chat }) => sentAt(chat))],
      };
    },
    quoted: [
      missingScopeText('existing chat history'), `${SEND_ERROR_PREFIX}{error}`, SEND_TIMEOUT_TEXT,
      ...Object.values(MAPPED_TEXTS), CONNECT_FAILED_TEXT, CHAT_ERROR_TEXT, NOT_CONNECTED_TEXT,
    ],
  },
  {
    name: 'chat: the hide question, the /help note, a compaction under way, onboarding with its toggles fixed',
    build: async () => {
      const { page, host, chat } = await chatPage();
      host.onboarding = true;
      await chat.load();
      chat.message = '/help';
      await chat.send();
      page.defer('sessions.compact');
      void chat.compactSession();
      chat.requestHide('m1');
      return { render: shown(chat), data: [...DATA, sentAt(chat)] };
    },
    quoted: SLASH_COMMANDS.map((name) => helpLine(name, '{description}')),
  },
];
