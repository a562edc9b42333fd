// The shell's line icons, drawn on a 24 by 24 grid in the current colour.
// A tab whose icon name is unknown gets the folder.
import { html, svg, type SVGTemplateResult } from 'lit';

const ICONS: Record<string, SVGTemplateResult> = {
  messageSquare: svg`<path d="M4 5h16v11H9l-5 4z"/>`,
  barChart: svg`<path d="M5 20V10M12 20V4M19 20v-7"/>`,
  radio: svg`<circle cx="12" cy="12" r="2"/><path d="M7.8 7.8a6 6 0 0 0 0 8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 4.9a10 10 0 0 0 0 14.2M19.1 4.9a10 10 0 0 1 0 14.2"/>`,
  fileText: svg`<path d="M6 3h8l4 4v14H6zM14 3v4h4M9 12h6M9 16h6"/>`,
  loader: svg`<path d="M12 3v4M12 17v4M3 12h4M17 12h4M5.6 5.6l2.8 2.8M15.6 15.6l2.8 2.8M5.6 18.4l2.8-2.8M15.6 8.4l2.8-2.8"/>`,
  folder: svg`<path d="M3 6h6l2 2h10v11H3z"/>`,
  zap: svg`<path d="M13 2 4 14h7l-1 8 9-12h-7z"/>`,
  monitor: svg`<rect x="3" y="4" width="18" height="12" rx="1"/><path d="M8 20h8M12 16v4"/>`,
  settings: svg`<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9 7 7M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1"/>`,
  brain: svg`<path d="M12 5a3 3 0 0 0-5.5-1.5A3 3 0 0 0 4 8a3 3 0 0 0 0 6 3 3 0 0 0 3 5 3 3 0 0 0 5 0zM12 5a3 3 0 0 1 5.5-1.5A3 3 0 0 1 20 8a3 3 0 0 1 0 6 3 3 0 0 1-3 5 3 3 0 0 1-5 0"/>`,
  wrench: svg`<path d="M15 4a5 5 0 0 0-4.6 6.9L3 18.3 5.7 21l7.4-7.4A5 5 0 0 0 20 9l-3 1-3-3z"/>`,
  bug: svg`<rect x="8" y="7" width="8" height="13" rx="4"/><path d="M10 4l2 3 2-3M4 11h4M16 11h4M4 17h4M16 17h4"/>`,
  scrollText: svg`<path d="M8 3h12v14a4 4 0 0 1-4 4H6a3 3 0 0 1-3-3v-2h5zM11 8h6M11 12h6"/>`,
  terminal: svg`<path d="m4 7 5 5-5 5M12 18h8"/>`,
  link: svg`<path d="M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1"/>`,
  globe: svg`<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>`,
  menu: svg`<path d="M4 6h16M4 12h16M4 18h16"/>`,
  panelLeft: svg`<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16"/>`,
  chevronDown: svg`<path d="m6 9 6 6 6-6"/>`,
  book: svg`<path d="M4 4h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4zM20 4h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z"/>`,
  sun: svg`<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>`,
  moon: svg`<path d="M20 14.5A8 8 0 1 1 9.5 4 6.5 6.5 0 0 0 20 14.5z"/>`,
};

export function renderIcon(name: string) {
  return html`<svg class="icon" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2"
    stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${ICONS[name] ?? ICONS.folder}</svg>`;
}
