// The notice that a change of gateway dropped unsaved edits, naming the tabs
// that held them; it stays until dismissed.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';

export function renderDroppedDraftsNotice(tabs: readonly string[], onDismiss: () => void) {
  if (tabs.length === 0) return nothing;
  const views = tabs.map((tab) => t(`tabs.${tab}`)).join(', ');
  return html`<div class="callout callout--warn dropped-drafts" role="status">
    <span>${t('common.draftsDropped', { views })}</span>
    <button type="button" class="btn btn--small" data-action="dismiss-dropped-drafts" @click=${onDismiss}>${t('common.dismiss')}</button>
  </div>`;
}
