// A view's own error, in a danger callout above its content; nothing when
// the view has no error.
import { html, nothing } from 'lit';

export function renderDangerCallout(text: string | null) {
  if (text === null || text === '') return nothing;
  return html`<div class="callout callout--danger" role="alert">${text}</div>`;
}
