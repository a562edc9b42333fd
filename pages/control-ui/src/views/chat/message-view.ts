// One message of the thread, the streamed answer and the tool stream.
import { html, nothing } from 'lit';
import { formatNumber, formatTimeWithDate, ownText, t, tCount } from '../../i18n/i18n';
import { SILENT_REPLY, isToolResult, messageImages, messageText, messageThinking, messageToolCalls, type ChatMessage } from './chat-message';
import type { ChatController } from './controller';
import { markdown, streamedMarkdown } from './markdown-nodes';
import type { ToolStreamEntry } from './tool-stream';
import { focusComposer } from './composer-view';
import { renderUnsentActions } from './unsent-view';

function formatArgs(args: unknown): string {
  if (args === null || args === undefined) return '';
  if (typeof args === 'string') return args;
  try {
    return JSON.stringify(args, null, 2);
  } catch {
    return String(args);
  }
}

// A message of an earlier day shows its date too.
function timeOf(message: ChatMessage): string {
  return typeof message.timestamp === 'number' ? formatTimeWithDate(message.timestamp) : '';
}

function renderAvatar(role: string, avatarUrl: string | null) {
  if (role === 'user') return html`<div class="chat-avatar chat-avatar--user" aria-hidden="true">${t('chat.message.userAvatar')}</div>`;
  return avatarUrl
    ? html`<img class="chat-avatar" src=${avatarUrl} alt="" />`
    : html`<div class="chat-avatar" aria-hidden="true">${t('chat.message.assistantAvatar')}</div>`;
}

// Hidden without a question, the message takes its button along.
function hideClicked(chat: ChatController, key: string, event: Event): void {
  const button = event.currentTarget;
  chat.requestHide(key);
  if (chat.pendingHide === null) focusComposer(button);
}

export function renderMessage(chat: ChatController, message: ChatMessage, key: string) {
  if (isToolResult(message)) {
    if (!chat.showToolCalls) return nothing;
    const text = messageText(message);
    return html`
      <div class="chat-tool-result" data-key=${key}>
        <button type="button" class="chat-tool__open" @click=${() => chat.openSidePanel(ownText('chat.message.toolOutput'), text)}>${tCount('chat.message.toolOutputSize', text.length, { count: formatNumber(text.length) })}</button>
      </div>`;
  }
  const text = messageText(message);
  const thinking = chat.showThinking ? messageThinking(message) : '';
  const toolCalls = chat.showToolCalls ? messageToolCalls(message) : [];
  const images = messageImages(message);
  // Nothing of it is shown (tool calls alone, with tool calls hidden): no empty bubble.
  if (!text && !thinking && toolCalls.length === 0 && images.length === 0 && !message.unsent) return nothing;
  const pinned = chat.pinned.has(key);
  return html`
    <article class="chat-msg chat-msg--${message.role} ${message.local === 'error' ? 'chat-msg--error' : ''} ${pinned ? 'chat-msg--pinned' : ''}" data-key=${key}>
      ${renderAvatar(message.role, chat.avatarUrl)}
      <div class="chat-bubble">
        ${thinking ? html`<details class="chat-thinking"><summary>${t('chat.message.thinking')}</summary>${markdown(thinking)}</details>` : nothing}
        ${text ? markdown(text) : nothing}
        ${images.map((src) => html`<img class="chat-image" src=${src} alt=${t('chat.message.attachedImage')} />`)}
        ${renderUnsentActions(chat, message)}
        ${toolCalls.map((call) => html`
          <button type="button" class="chat-tool" @click=${() => chat.openSidePanel(call.name, formatArgs(call.args))}>🔧 ${call.name}</button>`)}
        <footer class="chat-msg__meta">
          <span>${timeOf(message)}</span>
          <button type="button" class="chat-msg__action" data-action="pin" title=${pinned ? t('chat.message.unpin') : t('chat.message.pin')} @click=${() => chat.togglePin(key)}>${pinned ? t('chat.message.unpinButton') : t('chat.message.pin')}</button>
          <button type="button" class="chat-msg__action" data-action="hide" title=${t('chat.hide.tooltip')} @click=${(event: Event) => hideClicked(chat, key, event)}>${t('chat.hide.action')}</button>
        </footer>
      </div>
    </article>`;
}

export function renderToolEntry(chat: ChatController, entry: ToolStreamEntry) {
  return html`
    <div class="chat-tool-entry chat-tool-entry--${entry.phase}" data-tool=${entry.id}>
      <button type="button" class="chat-tool" @click=${() => chat.openSidePanel(entry.name, entry.output ?? formatArgs(entry.args))}>
        🔧 ${entry.name} <span class="chat-tool__phase">${entry.phase}</span>
      </button>
    </div>`;
}

// A stream on its way to "NO_REPLY", which is never shown, shows the typing mark.
const mayBeSilentReply = (text: string) => text.trim() !== '' && SILENT_REPLY.startsWith(text.trim());

/** Whether the streamed answer shows its text (else the typing mark). */
export function streamShown(chat: ChatController): chat is ChatController & { stream: string } {
  return chat.runId !== null && !!chat.stream && !mayBeSilentReply(chat.stream);
}

/** The answer being streamed, or a typing mark before its first delta. */
export function renderStream(chat: ChatController) {
  if (chat.runId === null) return nothing;
  return html`
    <article class="chat-msg chat-msg--assistant chat-msg--streaming" aria-live="polite">
      ${renderAvatar('assistant', chat.avatarUrl)}
      <div class="chat-bubble">
        ${streamShown(chat) ? streamedMarkdown(chat.stream) : html`<span class="chat-typing" aria-label=${t('chat.thread.answering')}>…</span>`}
      </div>
    </article>`;
}
