// The dialog that asks before the page switches to a gateway URL that came
// in its address.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';
import { renderConfirmation } from '../ui/confirmation';

export function renderGatewayUrlConfirmation(
  pendingGatewayUrl: string | null,
  actions: { onConfirm: () => void; onCancel: () => void },
) {
  if (pendingGatewayUrl === null) return nothing;
  return renderConfirmation({
    id: 'gateway-url-confirmation',
    title: t('channels.gatewayUrlConfirmation.title'),
    subtitle: t('channels.gatewayUrlConfirmation.subtitle'),
    body: html`<code class="mono">${pendingGatewayUrl}</code>`,
    warning: t('channels.gatewayUrlConfirmation.warning'),
    confirmLabel: t('common.confirm'),
    cancelLabel: t('common.cancel'),
    ...actions,
  });
}
