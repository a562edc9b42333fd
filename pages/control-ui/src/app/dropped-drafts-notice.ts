// The question before a Connect to another gateway drops unsaved edits, and
// the notice that a change of gateway (or a reload of the page) dropped
// them, naming the tabs that held them; the notice stays until dismissed.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';
import { renderConfirmation } from '../ui/confirmation';
import type { GatewayBoundViews } from './gateway-bound-views';

const tabNames = (tabs: readonly string[]) => tabs.map((tab) => t(`tabs.${tab}`)).join(', ');

export function renderConnectQuestion(bound: GatewayBoundViews) {
  const { question } = bound;
  if (!question.pending) return nothing;
  return renderConfirmation({
    id: 'connect-discard',
    title: t('common.discardQuestion'),
    body: t('common.connectDropsDrafts', { views: tabNames(bound.asked) }),
    confirmLabel: t('common.discardChanges'),
    cancelLabel: t('common.keepEditing'),
    onConfirm: () => void question.confirm(),
    onCancel: () => question.cancel(),
  });
}

export function renderDroppedDraftsNotice(tabs: readonly string[], onDismiss: () => void, textKey = 'common.draftsDropped') {
  if (tabs.length === 0) return nothing;
  return html`<div class="callout callout--warn dropped-drafts" role="status" data-notice=${textKey}>
    <span>${t(textKey, { views: tabNames(tabs) })}</span>
    <button type="button" class="btn btn--small" data-action="dismiss-dropped-drafts" @click=${onDismiss}>${t('common.dismiss')}</button>
  </div>`;
}
