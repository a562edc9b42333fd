// The full layout while connected: the top bar (drawer toggle, breadcrumb,
// palette button, status area with the colour-mode switch), the sidebar, and
// the content area with the tab's header (except on config and chat) above
// its view. Focus mode hides the sidebar and the top bar.
import { html, nothing, type TemplateResult } from 'lit';
import { t } from '../i18n/i18n';
import type { ThemeMode } from '../theme/theme-names';
import { renderIcon } from './icons';
import { renderSidebar, type SidebarActions, type SidebarState } from './sidebar';
import { renderThemeModeSwitch } from './theme-mode-switch';

const TABS_WITHOUT_HEADER = new Set(['config', 'chat']);

export interface LayoutState extends SidebarState {
  focusMode: boolean;
  onboarding: boolean;
  navDrawerOpen: boolean;
  lastError: string | null;
}

export interface LayoutActions extends SidebarActions {
  onToggleDrawer(): void;
  onOpenPalette(): void;
}

export interface LayoutParts {
  /** The view of the active tab. */
  content: unknown;
  /** On the chat tab, the chat's own controls for the status area. */
  chatControls: unknown;
  /** The command palette, the approval overlay and the gateway URL confirmation. */
  overlays: TemplateResult | typeof nothing | unknown[];
}

/** Focus mode: on the chat tab with the chat's focus mode set, or in onboarding. */
export function isFocusMode(tab: string, chatFocusMode: boolean, onboarding: boolean): boolean {
  return tab === 'chat' && (chatFocusMode || onboarding);
}

function renderTopbar(state: LayoutState, actions: LayoutActions, chatControls: unknown) {
  return html`
    <header class="topbar">
      <button type="button" class="icon-btn topbar__drawer-toggle" data-action="toggle-drawer" title=${t('shell.menu')}
        aria-expanded=${state.navDrawerOpen} @click=${actions.onToggleDrawer}>${renderIcon('menu')}</button>
      <dashboard-header class="breadcrumb">
        <span class="breadcrumb__root">Brimvale</span><span class="breadcrumb__separator">›</span><span class="breadcrumb__current">${t(`tabs.${state.tab}`)}</span>
      </dashboard-header>
      <button type="button" class="btn topbar__search" data-action="open-palette" title=${t('shell.commandPalette')} @click=${actions.onOpenPalette}>⌘K</button>
      <div class="topbar__status">
        ${state.tab === 'chat' ? chatControls : nothing}
        ${renderThemeModeSwitch(state.themeMode, (mode: ThemeMode, event: Event) => actions.onThemeMode(mode, event))}
      </div>
    </header>`;
}

function renderContentHeader(state: LayoutState) {
  if (TABS_WITHOUT_HEADER.has(state.tab)) return nothing;
  return html`
    <header class="content-header">
      <div>
        <h1 class="content-header__title">${t(`tabs.${state.tab}`)}</h1>
        <p class="content-header__subtitle">${t(`subtitles.${state.tab}`)}</p>
      </div>
      ${state.lastError ? html`<span class="pill pill--danger" role="alert">${state.lastError}</span>` : nothing}
    </header>`;
}

export function renderLayout(state: LayoutState, actions: LayoutActions, parts: LayoutParts) {
  const classes = [
    'shell',
    state.focusMode ? 'shell--focus' : '',
    state.onboarding ? 'shell--onboarding' : '',
    state.navCollapsed ? 'shell--nav-collapsed' : '',
    state.navDrawerOpen && !state.focusMode ? 'shell--drawer-open' : '',
  ].filter(Boolean).join(' ');
  return html`
    <div class=${classes} data-tab=${state.tab}>
      ${state.focusMode ? nothing : renderTopbar(state, actions, parts.chatControls)}
      ${state.focusMode ? nothing : renderSidebar(state, actions)}
      <main class="content content--${state.tab}">
        ${renderContentHeader(state)}
        ${parts.content}
      </main>
    </div>
    ${parts.overlays}`;
}
