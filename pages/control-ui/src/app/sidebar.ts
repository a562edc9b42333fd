// The sidebar: the brand, the collapse toggle, the five groups of tab links
// and the footer (documentation, colour mode, the gateway's version).
// Entries are real links: only an unmodified primary click stays in the page.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';
import type { ThemeMode } from '../theme/theme-names';
import { renderIcon } from './icons';
import { NAV_GROUPS, type NavGroup } from './tabs';
import { renderThemeModeSwitch } from './theme-mode-switch';

export const DOCS_URL = 'https://docs.brimvale.ai/';

export interface SidebarState {
  tab: string;
  navCollapsed: boolean;
  navGroupsCollapsed: Record<string, boolean>;
  themeMode: ThemeMode;
  serverVersion: string | null;
  connected: boolean;
  hrefOf(tab: string): string;
}

export interface SidebarActions {
  onNavigate(tab: string): void;
  onToggleNavCollapsed(): void;
  onToggleGroup(label: string): void;
  onThemeMode(mode: ThemeMode, event: Event): void;
}

/** A click the page handles itself: the primary button without Ctrl, Alt, Shift or Meta. */
export function isPlainPrimaryClick(event: Pick<MouseEvent, 'button' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'defaultPrevented'>): boolean {
  return event.button === 0 && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey && !event.defaultPrevented;
}

/** A group's entries show while the sidebar is collapsed, while it holds the active tab, or while it is open. */
export function groupEntriesShown(group: NavGroup, state: Pick<SidebarState, 'tab' | 'navCollapsed' | 'navGroupsCollapsed'>): boolean {
  return state.navCollapsed || group.tabs.some((tab) => tab.id === state.tab) || !state.navGroupsCollapsed[group.label];
}

function renderGroup(group: NavGroup, state: SidebarState, actions: SidebarActions) {
  const shown = groupEntriesShown(group, state);
  return html`
    <div class="nav-group ${shown ? '' : 'nav-group--collapsed'}">
      <button type="button" class="nav-group__label" aria-expanded=${shown} @click=${() => actions.onToggleGroup(group.label)}>
        <span>${t(`nav.${group.label}`)}</span>${renderIcon('chevronDown')}
      </button>
      ${shown ? group.tabs.map((tab) => html`
        <a class="nav-item ${tab.id === state.tab ? 'nav-item--active' : ''}" href=${state.hrefOf(tab.id)} data-tab=${tab.id}
          aria-current=${tab.id === state.tab ? 'page' : nothing} title=${t(`tabs.${tab.id}`)}
          @click=${(event: MouseEvent) => {
            if (!isPlainPrimaryClick(event)) return;
            event.preventDefault();
            actions.onNavigate(tab.id);
          }}>
          ${renderIcon(tab.icon)}<span class="nav-item__text">${t(`tabs.${tab.id}`)}</span>
        </a>`) : nothing}
    </div>`;
}

export function renderSidebar(state: SidebarState, actions: SidebarActions) {
  return html`
    <aside class="sidebar ${state.navCollapsed ? 'sidebar--collapsed' : ''}">
      <div class="sidebar__brand">
        <div class="sidebar__brand-text"><small>${t('nav.control')}</small><strong>Brimvale</strong></div>
        <button type="button" class="icon-btn sidebar__collapse" data-action="collapse-nav" title=${t('shell.collapseSidebar')}
          aria-pressed=${state.navCollapsed} @click=${actions.onToggleNavCollapsed}>${renderIcon('panelLeft')}</button>
      </div>
      <nav class="sidebar__nav">${NAV_GROUPS.map((group) => renderGroup(group, state, actions))}</nav>
      <footer class="sidebar__footer">
        <a class="nav-item" href=${DOCS_URL} target="_blank" rel="noreferrer" title=${t('shell.docs')}>${renderIcon('book')}<span class="nav-item__text">${t('shell.docs')}</span></a>
        ${renderThemeModeSwitch(state.themeMode, actions.onThemeMode)}
        ${state.serverVersion ? html`
          <span class="sidebar__version">
            <span class="status-dot ${state.connected ? 'status-dot--online' : 'status-dot--offline'}"></span>v${state.serverVersion}
          </span>` : nothing}
      </footer>
    </aside>`;
}
