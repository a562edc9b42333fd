// Until the shared callout lands: a view's own error in a danger callout.
import { html, nothing } from 'lit';

export const renderViewError = (text: string | null) =>
  text === null ? nothing : html`<div class="callout callout--danger" role="alert">${text}</div>`;
