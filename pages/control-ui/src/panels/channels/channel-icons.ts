// Line icons of the channel types and the editor's small marks, drawn on a
// 24-unit grid with the current text colour.
import { html, svg, type SVGTemplateResult } from 'lit';
import type { ChannelIconName } from './channel-forms';

const shapes: Record<ChannelIconName | 'eye' | 'eyeOff' | 'alert', SVGTemplateResult> = {
  send: svg`<path d="M22 2 11 13"/><path d="M22 2 15 22l-4-9-9-4z"/>`,
  headset: svg`<path d="M4 14v-2a8 8 0 0 1 16 0v2"/><rect x="3" y="14" width="4" height="6" rx="1"/><rect x="17" y="14" width="4" height="6" rx="1"/>`,
  hash: svg`<path d="M4 9h16M4 15h16M10 3 8 21M16 3l-2 18"/>`,
  feather: svg`<path d="M20 4c-7 0-13 5-14 13l-2 3"/><path d="M20 4c0 7-5 12-12 13"/><path d="M8 12h7"/>`,
  messageCircle: svg`<path d="M21 11.5a8.5 8.5 0 0 1-12.6 7.4L3 21l2.1-5.4A8.5 8.5 0 1 1 21 11.5z"/>`,
  phone: svg`<path d="M5 3h4l2 5-2.5 1.5a11 11 0 0 0 6 6L16 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 5a2 2 0 0 1 2-2z"/>`,
  building: svg`<rect x="4" y="3" width="16" height="18" rx="1"/><path d="M9 7h2M13 7h2M9 11h2M13 11h2M10 21v-4h4v4"/>`,
  bell: svg`<path d="M6 16V11a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21h4"/>`,
  bot: svg`<rect x="4" y="8" width="16" height="12" rx="2"/><path d="M12 4v4M9 13v1M15 13v1M9 17h6"/>`,
  help: svg`<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6V14M12 17h.01"/>`,
  eye: svg`<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>`,
  eyeOff: svg`<path d="M3 3l18 18"/><path d="M10.6 5.1A10 10 0 0 1 12 5c6 0 10 7 10 7a17 17 0 0 1-3 3.7M6.6 6.6C3.9 8.4 2 12 2 12s4 7 10 7a9.7 9.7 0 0 0 5.4-1.6"/><path d="M9.9 9.9a3 3 0 0 0 4.2 4.2"/>`,
  alert: svg`<circle cx="12" cy="12" r="9"/><path d="M12 7v6M12 17h.01"/>`,
};

export type IconName = keyof typeof shapes;

export function icon(name: IconName) {
  return html`<svg class="icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${shapes[name]}</svg>`;
}
