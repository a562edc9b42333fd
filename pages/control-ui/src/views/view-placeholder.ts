// The place of a view that is not built yet: an empty section that names it.
import { html } from 'lit';

export const renderViewPlaceholder = (view: string, details: Record<string, string> = {}) =>
  html`<section class="view view--${view}" data-view=${view} data-details=${JSON.stringify(details)}></section>`;
