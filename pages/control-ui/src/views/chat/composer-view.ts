// The composer: queued messages, the last error, image previews, the text
// field (Enter sends, Shift+Enter breaks the line) and send / stop.
import { html, nothing } from 'lit';
import { live } from 'lit/directives/live.js';
import { createRef, ref } from 'lit/directives/ref.js';
import { shownText, t, tCount } from '../../i18n/i18n';
import { attachImageFiles, imageFilesOf } from './attachments';
import type { ChatController } from './controller';

/**
 * After a click on one of the chat's buttons (send, stop, a queued or unsent
 * message's, one that takes itself away: a hide, the side panel's close,
 * showing the hidden messages), typing goes on in the composer, not on a
 * button that may be gone (the page's body, which no key reaches).
 */
export function focusComposer(from: EventTarget | null): void {
  const within = from instanceof Element ? from.closest('[data-view="chat"]') : null;
  within?.querySelector<HTMLTextAreaElement>('.chat-composer__input')?.focus();
}

// The composer's text field (one chat view in the page).
const composerField = createRef<HTMLTextAreaElement>();

/** The composer's text field, while it is on screen. */
export const composerInput = (): HTMLTextAreaElement | undefined => composerField.value;

function onKeydown(chat: ChatController, event: KeyboardEvent) {
  if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return;
  event.preventDefault();
  void chat.send();
}

function onPaste(chat: ChatController, event: ClipboardEvent) {
  const images = imageFilesOf(event.clipboardData);
  if (images.length === 0) return;
  event.preventDefault();
  // Office programs put a picture of the copied cells or lines beside their
  // text: the text goes in where the caret is, as a paste of text alone would.
  const text = event.clipboardData?.getData('text/plain') ?? '';
  if (text !== '') {
    const input = event.currentTarget as HTMLTextAreaElement;
    input.setRangeText(text, input.selectionStart, input.selectionEnd, 'end');
    chat.message = input.value;
  }
  void attachImageFiles(chat, images);
}

function onDrop(chat: ChatController, event: DragEvent) {
  const images = imageFilesOf(event.dataTransfer);
  if (images.length === 0) return;
  event.preventDefault();
  void attachImageFiles(chat, images);
}

function onPick(chat: ChatController, event: Event) {
  const input = event.target as HTMLInputElement;
  void attachImageFiles(chat, Array.from(input.files ?? []));
  input.value = '';
}

function renderQueue(chat: ChatController) {
  if (chat.queue.length === 0) return nothing;
  return html`
    <ul class="chat-queue" aria-label=${t('chat.composer.queuedList')}>
      ${chat.queue.map((item) => html`
        <li class="chat-queue__item">
          <span class="chat-queue__badge">${t('chat.composer.queued')}</span>
          <span class="chat-queue__text">${item.text}${item.attachments.length ? ` ${tCount('chat.composer.queuedImages', item.attachments.length)}` : ''}</span>
          <button type="button" class="chat-queue__remove" title=${t('chat.composer.removeQueued')} @click=${(event: Event) => { focusComposer(event.currentTarget); chat.removeQueued(item.id); }}>×</button>
        </li>`)}
    </ul>`;
}

export function renderComposer(chat: ChatController) {
  return html`
    ${renderQueue(chat)}
    ${chat.lastError ? html`<div class="callout callout--danger chat-last-error" role="alert">${shownText(chat.lastError)}</div>` : nothing}
    <form class="chat-composer" @submit=${(event: Event) => { event.preventDefault(); focusComposer(event.currentTarget); void chat.send(); }}
      @dragover=${(event: DragEvent) => event.preventDefault()} @drop=${(event: DragEvent) => onDrop(chat, event)}>
      ${chat.attachments.length ? html`
        <div class="chat-attachments">
          ${chat.attachments.map((image) => html`
            <figure class="chat-attachment">
              <img src=${image.dataUrl} alt=${t('chat.composer.attachmentPreview')} />
              <button type="button" class="chat-attachment__remove" title=${t('chat.composer.removeImage')} @click=${(event: Event) => { focusComposer(event.currentTarget); chat.removeAttachment(image.id); }}>×</button>
            </figure>`)}
        </div>` : nothing}
      <div class="chat-composer__row">
        <label class="btn chat-composer__pick" title=${t('chat.composer.attachImage')}>
          🖼<input type="file" accept="image/*" multiple hidden @change=${(event: Event) => onPick(chat, event)} />
        </label>
        <textarea class="chat-composer__input" rows="2" ${ref(composerField)} placeholder=${chat.busy ? t('chat.composer.queuePlaceholder') : t('chat.composer.placeholder')}
          .value=${live(chat.message)}
          @input=${(event: Event) => { chat.message = (event.target as HTMLTextAreaElement).value; }}
          @keydown=${(event: KeyboardEvent) => onKeydown(chat, event)}
          @paste=${(event: ClipboardEvent) => onPaste(chat, event)}></textarea>
        ${chat.stoppable ? html`<button type="button" class="btn chat-composer__stop" @click=${(event: Event) => { focusComposer(event.currentTarget); void chat.abort(); }}>${t('chat.composer.stop')}</button>` : nothing}
        <button type="submit" class="btn btn--primary chat-composer__send">${chat.busy ? t('chat.composer.queue') : t('chat.composer.send')}</button>
      </div>
    </form>`;
}
