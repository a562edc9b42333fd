// The chat view: a render function of the chat controller's state. The
// thread and composer on the left; a tool call's output in the side panel on
// the right, at the stored split ratio (dragging the divider changes it).
import { html, nothing } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { createRef, ref } from 'lit/directives/ref.js';
import { repeat } from 'lit/directives/repeat.js';
import { styleMap } from 'lit/directives/style-map.js';
import { i18n, shownText, t } from '../../i18n/i18n';
import { renderConfirmation } from '../../ui/confirmation';
import { composerInput, focusComposer, renderComposer } from './composer-view';
import type { ChatController, VisibleMessage } from './controller';
import { isToolResult, messageText, messageThinking, type ChatMessage } from './chat-message';
import { markdownReady, prepareMarkdown } from './markdown-chunk';
import { renderMessage, renderStream, renderToolEntry } from './message-view';
import { threadScroll } from './thread-scroll';
import { renderChatToggles, renderToolbar } from './toolbar-view';
import './chat.css';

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

function renderPinned(chat: ChatController, visible: readonly VisibleMessage[]) {
  const pinned = visible.filter(({ key }) => chat.pinned.has(key));
  if (pinned.length === 0) return nothing;
  return html`
    <div class="chat-pinned" aria-label=${t('chat.thread.pinned')}>
      ${pinned.map(({ message, key }) => html`
        <button type="button" class="chat-pinned__item"
          @click=${() => chat.revealMessage(key)}>
          📌 ${messageText(message).slice(0, 80)}
        </button>`)}
    </div>`;
}

// The confirmation's own checkbox (a message's markup may carry its id).
const hideSkip = createRef<HTMLInputElement>();

function renderHideConfirmation(chat: ChatController) {
  if (chat.pendingHide === null) return nothing;
  return renderConfirmation({
    id: 'chat-hide-confirm',
    title: t('chat.hide.question'),
    subtitle: t('chat.hide.explanation'),
    body: html`<label><input type="checkbox" ${ref(hideSkip)} /> ${t('chat.hide.dontAskAgain')}</label>`,
    confirmLabel: t('chat.hide.action'),
    cancelLabel: t('common.cancel'),
    onConfirm: () => chat.confirmHide(hideSkip.value?.checked === true),
    // The hidden message took its button, where the focus would go back, along.
    fallbackFocus: composerInput,
    onCancel: () => chat.cancelHide(),
  });
}

function renderSidePanel(chat: ChatController) {
  if (!chat.sidePanel) return nothing;
  return html`
    <div class="chat-divider" role="separator" aria-orientation="vertical" title=${t('chat.sidePanel.resize')}
      @pointerdown=${(event: PointerEvent) => startDividerDrag(event, chat)}></div>
    <aside class="chat-side">
      <header class="chat-side__header">
        <strong>${shownText(chat.sidePanel.title)}</strong>
        <button type="button" class="btn" title=${t('common.close')} @click=${(event: Event) => { focusComposer(event.currentTarget); chat.closeSidePanel(); }}>×</button>
      </header>
      <pre class="chat-side__text">${chat.sidePanel.text}</pre>
    </aside>`;
}

/** The chat's controls for the page's status area. */
export function renderChatControls(chat: ChatController) {
  return renderChatToggles(chat);
}

// The markdown this render shows for the first time, sanitised in one pass
// before the messages are rendered (the messages keep their DOM after).
const prepared = new WeakMap<ChatMessage, { thinking: boolean }>();

function prepareRender(chat: ChatController, rendered: readonly VisibleMessage[]) {
  if (!markdownReady()) return;
  const texts: string[] = [];
  const preparing: ChatMessage[] = [];
  for (const { message } of rendered) {
    const done = prepared.get(message);
    if (done && (done.thinking || !chat.showThinking)) continue;
    if (isToolResult(message)) continue;
    if (!done) texts.push(messageText(message));
    if (chat.showThinking) texts.push(messageThinking(message));
    preparing.push(message);
  }
  // The streamed answer is parsed block by block as it renders (stream-blocks.ts).
  prepareMarkdown(texts.filter((text) => text !== ''));
  // Only once the pass is done: a message it did not reach is prepared by the next render.
  for (const message of preparing) prepared.set(message, { thinking: chat.showThinking });
}

// Keys for the keyed list: a message's key, told apart when two share one.
function renderKeys(rendered: readonly VisibleMessage[]): string[] {
  const seen = new Map<string, number>();
  return rendered.map(({ key }) => {
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return count === 0 ? key : `${key}\u0000${count}`;
  });
}

export function renderChat(chat: ChatController) {
  const ratio = chat.settings.splitRatio;
  const split = chat.sidePanel ? { gridTemplateColumns: `${ratio}fr 6px ${1 - ratio}fr` } : {};
  const visible = chat.visibleMessages();
  const rendered = chat.renderedMessages(visible);
  const keys = renderKeys(rendered);
  prepareRender(chat, rendered);
  return html`
    <section class="chat ${chat.sidePanel ? 'chat--split' : ''}" data-view="chat">
      ${renderToolbar(chat)}
      ${chat.settings.chatFocusMode || chat.onboarding ? renderChatToggles(chat) : nothing}
      ${chat.error ? html`<div class="callout callout--danger chat-error" role="alert">${shownText(chat.error)}</div>` : nothing}
      <div class="chat-split" style=${styleMap(split)}>
        <div class="chat-main">
          ${renderPinned(chat, visible)}
          <div class="chat-thread" role="log" ${threadScroll(chat)}>
            <div class="chat-thread__content">
              ${chat.loading && chat.messages.length === 0 ? html`<div class="chat-empty">${t('common.loading')}</div>` : nothing}
              ${!chat.loading && visible.length === 0 && chat.runId === null
                ? html`<div class="chat-empty">${chat.searchQuery ? t('chat.thread.noMatch') : t('chat.thread.empty')}</div>`
                : nothing}
              ${repeat(rendered, (_entry, index) => keys[index], ({ message, key }) => guard(
                // A streamed delta re-renders the page; unchanged messages are
                // skipped, until their words change with the language.
                [message, key, chat.pinned.has(key), chat.showThinking, chat.showToolCalls, chat.avatarUrl, markdownReady(), i18n.getLocale()],
                () => renderMessage(chat, message, key),
              ))}
              ${chat.showToolCalls ? chat.toolStream.shown.map((entry) => renderToolEntry(chat, entry)) : nothing}
              ${renderStream(chat)}
            </div>
          </div>
          ${renderComposer(chat)}
        </div>
        ${renderSidePanel(chat)}
      </div>
      ${renderHideConfirmation(chat)}
    </section>`;
}
