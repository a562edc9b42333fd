// The whole panel: the header, then a spinner while the first read runs,
// then the five cards in their fixed order.
import { html } from 'lit';
import { renderAdvancedCard } from './advanced-card-view';
import { gearIcon } from './icons';
import { renderIdentityCard } from './identity-card-view';
import { spinner } from './panel-parts';
import { renderProxyCard } from './proxy-card-view';
import { renderSecurityCard } from './security-card-view';
import type { SystemSettingsController } from './system-settings-controller';
import { renderUpdateCard } from './update-card-view';

export function renderSystemSettings(panel: SystemSettingsController) {
  const { state } = panel;
  const banners = { restartNow: panel.restartNow.bind(panel), dismissBanner: panel.dismissBanner.bind(panel) };
  return html`
    <div class="panel">
      <header class="panel-header">
        <span class="panel-icon">${gearIcon}</span>
        <div>
          <h2 class="panel-title">系统设置</h2>
          <p class="panel-subtitle">配置身份、安全和系统选项</p>
        </div>
      </header>
      ${state.loading
        ? html`<div class="loading">${spinner}<span>加载配置中…</span></div>`
        : html`
            ${renderSecurityCard(state, { card: panel.security, ...banners })}
            ${renderProxyCard(state, { card: panel.proxy, ...banners })}
            ${renderIdentityCard(state, panel.identity)}
            ${renderAdvancedCard(state, panel.advanced)}
            ${renderUpdateCard(panel.update.state, panel.update)}
          `}
    </div>
  `;
}
