// The chat view: a render function of the chat controller's state. The
// thread and composer on the left; a tool call's output in the side panel on
// the right, at the stored split ratio (dragging the divider changes it).
import { html, nothing } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { ref } from 'lit/directives/ref.js';
import { styleMap } from 'lit/directives/style-map.js';
import { renderConfirmation } from '../../ui/confirmation';
import { renderComposer } from './composer-view';
import type { ChatController } from './controller';
import { messageText } from './chat-message';
import { markdownReady } from './markdown-chunk';
import { renderMessage, renderStream, renderToolEntry } from './message-view';
import { renderChatToggles, renderToolbar } from './toolbar-view';
import './chat.css';

const NEAR_BOTTOM_PX = 80;

function followScroll(chat: ChatController, thread: HTMLElement) {
  chat.followNewest = thread.scrollHeight - thread.scrollTop - thread.clientHeight < NEAR_BOTTOM_PX;
}

// Images and fonts may still change the height after the first frame:
// follow the bottom for a few frames.
function scrollToBottom(element: HTMLElement, frames = 3) {
  requestAnimationFrame(() => {
    element.scrollTop = element.scrollHeight;
    if (frames > 1) scrollToBottom(element, frames - 1);
  });
}

// After each render: to the newest message when a load asked for it, or
// while an answer streams and the user has not scrolled away.
function scrollThread(chat: ChatController) {
  return ref((element) => {
    if (element instanceof HTMLElement && chat.takeScrollRequest()) scrollToBottom(element);
  });
}

function startDividerDrag(event: PointerEvent, chat: ChatController) {
  const split = (event.currentTarget as HTMLElement).parentElement;
  if (!split) return;
  event.preventDefault();
  const bounds = split.getBoundingClientRect();
  const move = (moved: PointerEvent) => chat.setSplitRatio((moved.clientX - bounds.left) / bounds.width);
  const stop = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', stop);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', stop);
}

function renderPinned(chat: ChatController, visible: ReturnType<ChatController['visibleMessages']>) {
  const pinned = visible.filter(({ key }) => chat.pinned.has(key));
  if (pinned.length === 0) return nothing;
  return html`
    <div class="chat-pinned" aria-label="Pinned messages">
      ${pinned.map(({ message, key }) => html`
        <button type="button" class="chat-pinned__item"
          @click=${() => document.querySelector(`.chat-msg[data-key="${CSS.escape(key)}"]`)?.scrollIntoView({ block: 'center' })}>
          📌 ${messageText(message).slice(0, 80)}
        </button>`)}
    </div>`;
}

function renderHideConfirmation(chat: ChatController) {
  if (chat.pendingHide === null) return nothing;
  return renderConfirmation({
    id: 'chat-hide-confirm',
    title: 'Hide this message?',
    subtitle: 'It stays in the session; only this browser stops showing it.',
    body: html`<label><input type="checkbox" id="chat-hide-skip" /> Don't ask again</label>`,
    confirmLabel: 'Hide',
    cancelLabel: 'Cancel',
    onConfirm: () => chat.confirmHide((document.getElementById('chat-hide-skip') as HTMLInputElement | null)?.checked === true),
    onCancel: () => chat.cancelHide(),
  });
}

function renderSidePanel(chat: ChatController) {
  if (!chat.sidePanel) return nothing;
  return html`
    <div class="chat-divider" role="separator" aria-orientation="vertical" title="Drag to resize"
      @pointerdown=${(event: PointerEvent) => startDividerDrag(event, chat)}></div>
    <aside class="chat-side">
      <header class="chat-side__header">
        <strong>${chat.sidePanel.title}</strong>
        <button type="button" class="btn" title="Close" @click=${() => chat.closeSidePanel()}>×</button>
      </header>
      <pre class="chat-side__text">${chat.sidePanel.text}</pre>
    </aside>`;
}

/** The chat's controls for the page's status area. */
export function renderChatControls(chat: ChatController) {
  return renderChatToggles(chat);
}

export function renderChat(chat: ChatController) {
  const ratio = chat.settings.splitRatio;
  const split = chat.sidePanel ? { gridTemplateColumns: `${ratio}fr 6px ${1 - ratio}fr` } : {};
  const visible = chat.visibleMessages();
  return html`
    <section class="chat ${chat.sidePanel ? 'chat--split' : ''}" data-view="chat">
      ${renderToolbar(chat)}
      ${chat.settings.chatFocusMode || chat.onboarding ? renderChatToggles(chat) : nothing}
      ${chat.error ? html`<div class="callout callout--danger chat-error" role="alert">${chat.error}</div>` : nothing}
      <div class="chat-split" style=${styleMap(split)}>
        <div class="chat-main">
          ${renderPinned(chat, visible)}
          <div class="chat-thread" role="log" @scroll=${(event: Event) => followScroll(chat, event.currentTarget as HTMLElement)} ${scrollThread(chat)}>
            ${chat.loading && chat.messages.length === 0 ? html`<div class="chat-empty">Loading…</div>` : nothing}
            ${!chat.loading && visible.length === 0 && chat.runId === null
              ? html`<div class="chat-empty">${chat.searchQuery ? 'No message matches the search.' : 'No messages yet. Say hello.'}</div>`
              : nothing}
            ${visible.map(({ message, key }) => guard(
              // A streamed delta re-renders the page; unchanged messages are skipped.
              [message, key, chat.pinned.has(key), chat.showThinking, chat.showToolCalls, chat.avatarUrl, markdownReady()],
              () => renderMessage(chat, message, key),
            ))}
            ${chat.showToolCalls ? chat.toolStream.shown.map((entry) => renderToolEntry(chat, entry)) : nothing}
            ${renderStream(chat)}
          </div>
          ${renderComposer(chat)}
        </div>
        ${renderSidePanel(chat)}
      </div>
      ${renderHideConfirmation(chat)}
    </section>`;
}
