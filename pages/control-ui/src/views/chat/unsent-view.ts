// The marks and actions of a message the gateway never took.
import { html, nothing } from 'lit';
import { t } from '../../i18n/i18n';
import type { ChatMessage } from './chat-message';
import { focusComposer } from './composer-view';
import type { ChatController } from './controller';

export function renderUnsentActions(chat: ChatController, message: ChatMessage) {
  const key = message.idempotencyKey;
  if (!message.unsent || typeof key !== 'string') return nothing;
  return html`
    <div class="chat-unsent" role="group" aria-label=${t('chat.unsent.label')}>
      <span class="chat-unsent__label">${t('chat.unsent.label')}</span>
      <button type="button" class="btn btn--small" data-action="resend" @click=${(event: Event) => { focusComposer(event.currentTarget); void chat.resendUnsent(key); }}>${t('chat.unsent.resend')}</button>
      <button type="button" class="btn btn--small" data-action="edit" title=${t('chat.unsent.editTooltip')} @click=${(event: Event) => { focusComposer(event.currentTarget); chat.editUnsent(key); }}>${t('chat.unsent.edit')}</button>
      <button type="button" class="btn btn--small" data-action="dismiss" @click=${(event: Event) => { focusComposer(event.currentTarget); chat.dismissUnsent(key); }}>${t('chat.unsent.dismiss')}</button>
    </div>`;
}
