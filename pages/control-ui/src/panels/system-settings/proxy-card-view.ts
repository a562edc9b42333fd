// The proxy card: the switch, the three fields with their save, and the
// restart banner, which stays at the end of the card also when the fields
// are hidden.
import { html, nothing } from 'lit';
import { globeIcon } from './icons';
import { renderCard, renderRestartBanner, renderSwitchRow } from './panel-parts';
import type { SystemSettingsState } from './panel-state';
import type { ProxyCardController, ProxyField } from './proxy-card-controller';
import type { RestartBanner } from './system-settings-controller';

export interface ProxyCardActions {
  card: ProxyCardController;
  restartNow: (banner: RestartBanner) => void;
  dismissBanner: (banner: RestartBanner) => void;
}

interface ProxyInput {
  field: ProxyField;
  label: string;
  optional: boolean;
  placeholder: string;
  hint: string;
}

const HTTP: ProxyInput = { field: 'proxyHttp', label: 'HTTP 代理', optional: false, placeholder: 'http://127.0.0.1:7890', hint: 'HTTP 请求代理地址' };
const HTTPS: ProxyInput = { field: 'proxyHttps', label: 'HTTPS 代理', optional: true, placeholder: '留空则回退到 HTTP 代理', hint: '留空时自动使用 HTTP 代理地址' };
const NO_PROXY: ProxyInput = { field: 'proxyNoProxy', label: '排除地址', optional: true, placeholder: 'localhost,127.0.0.1,*.local', hint: '不走代理的主机列表，多个地址用英文逗号分隔' };

function renderInput(input: ProxyInput, state: SystemSettingsState, card: ProxyCardController) {
  return html`
    <label class="field field--${input.field}">
      <span class="field-label">${input.label}${input.optional ? html`<span class="optional-mark">可选</span>` : nothing}</span>
      <input type="text" spellcheck="false" placeholder=${input.placeholder} .value=${state[input.field]}
        @input=${(event: Event) => card.edit(input.field, (event.target as HTMLInputElement).value)} />
      <span class="field-hint">${input.hint}</span>
    </label>
  `;
}

const SAVE_STATUS = {
  idle: nothing,
  success: html`<span class="save-status save-status--success">✓ 代理配置已保存</span>`,
  error: html`<span class="save-status save-status--error">保存失败，请重试</span>`,
};

export function renderProxyCard(state: SystemSettingsState, { card, restartNow, dismissBanner }: ProxyCardActions) {
  const badge = state.proxyEnabled
    ? html`<span class="badge badge--on">已启用</span>`
    : html`<span class="badge badge--off">已禁用</span>`;
  return renderCard(
    { name: 'proxy', icon: globeIcon, tone: 'blue', title: '代理设置', subtitle: '配置网络代理，所有网络请求将通过代理服务器', badge },
    html`
      ${renderSwitchRow({
        name: 'proxy-enabled',
        title: '启用代理',
        detail: '开启后所有网络请求将通过代理服务器（需重启生效）',
        checked: state.proxyEnabled,
        toggle: () => card.toggleEnabled(),
      })}
      ${state.proxyEnabled
        ? html`
            <div class="field-pair">${renderInput(HTTP, state, card)}${renderInput(HTTPS, state, card)}</div>
            ${renderInput(NO_PROXY, state, card)}
            <div class="action-bar">
              <button type="button" class="btn btn--primary save-proxy-btn" ?disabled=${state.proxySaving}
                @click=${() => card._saveProxyConfig()}>${state.proxySaving ? '保存中…' : '保存'}</button>
              ${SAVE_STATUS[state.proxySaveStatus]}
            </div>
          `
        : nothing}
      ${state.proxyNeedsRestart
        ? renderRestartBanner('proxy', '代理设置已保存，重启后生效', () => restartNow('proxyNeedsRestart'), () => dismissBanner('proxyNeedsRestart'))
        : nothing}
    `,
  );
}
