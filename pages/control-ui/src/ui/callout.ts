// A view's own error, in a danger callout above its content; nothing when
// the view has no error.
import { html, nothing } from 'lit';
import { shownText, type ShownText } from '../i18n/i18n';

export function renderDangerCallout(text: ShownText | null) {
  if (text === null || text === '') return nothing;
  return html`<div class="callout callout--danger" role="alert">${shownText(text)}</div>`;
}
