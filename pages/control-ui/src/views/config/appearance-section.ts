// The appearance tab's own section: the theme family, the corner roundness
// and the connection details. The choices are the page's settings, stored
// and applied by the application element.
import { html } from 'lit';
import { t } from '../../i18n/i18n';
import { BORDER_RADII, type BorderRadius } from '../../settings/ui-settings';
import type { ThemeFamily } from '../../theme/theme-names';
import type { ThemeSwitchContext } from '../../theme/theme-transition';

export interface AppearanceState {
  theme: ThemeFamily;
  borderRadius: BorderRadius;
  gatewayUrl: string;
  connected: boolean;
  serverVersion: string | null;
}

export interface AppearanceActions {
  onTheme(family: ThemeFamily, context: ThemeSwitchContext): void;
  onBorderRadius(value: BorderRadius): void;
}

// The picker's order and texts, and the roundness labels: the same in every language.
export const FAMILIES: { family: ThemeFamily; label: string; description: string }[] = [
  { family: 'vale', label: 'Vale', description: 'Chroma family' },
  { family: 'knot', label: 'Knot', description: 'Black & red' },
  { family: 'dash', label: 'Dash', description: 'Chocolate blueprint' },
];

export const RADIUS_LABELS: Record<BorderRadius, string> = { 0: 'None', 25: 'Slight', 50: 'Default', 75: 'Round', 100: 'Full' };

// A keyboard press has no pointer position: the transition grows from the button.
const switchContext = (event: MouseEvent): ThemeSwitchContext =>
  event.detail > 0 ? { pointer: { clientX: event.clientX, clientY: event.clientY } } : { element: event.currentTarget as Element | null };

// A user name or password written into the URL stays off the screen.
function shownUrl(text: string): string {
  try {
    const url = new URL(text);
    url.username = '';
    url.password = '';
    return url.toString();
  } catch {
    return text;
  }
}

export function renderAppearanceSection(state: AppearanceState, actions: AppearanceActions) {
  return html`<div class="config-appearance">
    <div class="config-appearance__group" role="radiogroup" aria-label=${t('config.appearance.theme')}>
      ${FAMILIES.map(({ family, label, description }) => html`<button type="button" role="radio"
        class="theme-choice ${state.theme === family ? 'theme-choice--active' : ''}" data-family=${family}
        aria-checked=${state.theme === family ? 'true' : 'false'}
        @click=${(event: MouseEvent) => actions.onTheme(family, switchContext(event))}>
        <span class="theme-choice__label">${label}</span><span class="theme-choice__description">${description}</span>
      </button>`)}
    </div>
    <div class="config-appearance__group" role="radiogroup" aria-label=${t('config.appearance.roundness')}>
      ${BORDER_RADII.map((value) => html`<button type="button" role="radio"
        class="radius-choice ${state.borderRadius === value ? 'radius-choice--active' : ''}" data-radius=${value}
        aria-checked=${state.borderRadius === value ? 'true' : 'false'} @click=${() => actions.onBorderRadius(value)}>${RADIUS_LABELS[value]}</button>`)}
    </div>
    <dl class="config-appearance__connection">
      <dt>${t('config.appearance.gateway')}</dt><dd class="mono">${shownUrl(state.gatewayUrl) || '—'}</dd>
      <dt>${t('config.appearance.status')}</dt><dd>${t(state.connected ? 'config.appearance.connected' : 'config.appearance.disconnected')}</dd>
      <dt>${t('config.appearance.version')}</dt><dd>${state.serverVersion ?? '—'}</dd>
    </dl>
  </div>`;
}
