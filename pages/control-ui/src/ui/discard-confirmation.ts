// The in-page confirmation a view shows before its unsaved edits are dropped.
import { nothing } from 'lit';
import { t } from '../i18n/i18n';
import type { DiscardQuestion } from '../views/discard-question';
import { renderConfirmation } from './confirmation';

export function renderDiscardConfirmation(question: DiscardQuestion, id: string) {
  if (!question.pending) return nothing;
  return renderConfirmation({
    id,
    title: t('common.discardQuestion'),
    body: t('common.discardQuestionBody'),
    confirmLabel: t('common.discardChanges'),
    cancelLabel: t('common.keepEditing'),
    onConfirm: () => void question.confirm(),
    onCancel: () => question.cancel(),
  });
}
