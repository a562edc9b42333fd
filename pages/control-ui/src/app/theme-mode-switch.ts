// The colour-mode switch: system, light or dark.
import { html } from 'lit';
import type { ThemeMode } from '../theme/theme-names';
import { t } from '../i18n/i18n';
import { renderIcon } from './icons';

const MODES: readonly [mode: ThemeMode, icon: string, title: string][] = [
  ['system', 'monitor', 'System'],
  ['light', 'sun', 'Light'],
  ['dark', 'moon', 'Dark'],
];

export function renderThemeModeSwitch(current: ThemeMode, onChange: (mode: ThemeMode, event: Event) => void) {
  return html`
    <div class="theme-mode-switch" role="group" aria-label=${t('shell.colourMode')}>
      ${MODES.map(([mode, icon, title]) => html`
        <button type="button" class="icon-btn ${mode === current ? 'icon-btn--active' : ''}" data-mode=${mode} title=${title}
          aria-pressed=${mode === current} @click=${(event: Event) => onChange(mode, event)}>${renderIcon(icon)}</button>`)}
    </div>`;
}
