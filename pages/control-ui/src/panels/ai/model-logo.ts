// A maker's logo: a filled circle with one white glyph.
import { html } from 'lit';
import { makerStyle } from './model-classification';

export function renderModelLogo(providerKey: string) {
  const { glyph, colour } = makerStyle(providerKey);
  return html`
    <svg class="darazor-model-logo" width="32" height="32" viewBox="0 0 32 32" aria-hidden="true">
      <circle cx="16" cy="16" r="15" fill=${colour}></circle>
      <text x="16" y="21" text-anchor="middle" fill="#fff" font-family="sans-serif" font-weight="bold"
        font-size=${glyph.length > 1 ? 12 : 14}>${glyph}</text>
    </svg>`;
}
