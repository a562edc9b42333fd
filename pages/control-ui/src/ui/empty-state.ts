// What a view shows in place of a list with nothing in it.
import { html } from 'lit';

export function renderEmptyState(text: string) {
  return html`<p class="empty-state">${text}</p>`;
}
