// The custom-provider panel as a function of its controller: the loading
// view, the load failure, or the overview with the form and the cards.
import { html, nothing } from 'lit';
import type { CustomProvidersController } from './custom-providers-controller';
import { renderProviderCard } from './provider-card-view';
import { renderProviderForm } from './provider-form-view';
import { keyedList } from '../../ui/keyed-list';

const TITLE = '自定义接入';

function renderOverview(panel: CustomProvidersController) {
  const config = panel.aiConfig!;
  return html`
    <div class="darazor-custom-overview">
      <div>
        <span class="darazor-custom-label">当前主模型</span>
        <span class="darazor-custom-primary mono">${config.primary_model ?? '未设置'}</span>
      </div>
      <div class="darazor-custom-counts">
        <span>${config.configured_providers.length} 个供应商</span><span>·</span><span>${config.available_models.length} 个可用模型</span>
      </div>
      <button type="button" class="btn btn--primary darazor-custom-add" @click=${() => panel.openAdd()}>添加供应商</button>
    </div>`;
}

function renderProviders(panel: CustomProvidersController) {
  const providers = panel.aiConfig!.configured_providers;
  if (providers.length > 0) {
    return html`
      <section class="darazor-custom-section">
        <h3>已配置的供应商</h3>
        <div class="darazor-custom-cards">${keyedList(providers, (provider) => provider.name, (provider) => renderProviderCard(panel, provider))}</div>
      </section>`;
  }
  if (panel.showAddForm) return nothing;
  return html`
    <div class="darazor-custom-empty">
      <p>还没有配置任何自定义 AI 供应商</p>
      <button type="button" class="btn btn--primary" @click=${() => panel.openAdd()}>添加第一个供应商</button>
    </div>`;
}

export function renderCustomProviders(panel: CustomProvidersController) {
  if (panel.loading) {
    return html`
      <div class="darazor-custom-header"><h2>${TITLE}</h2><p>${panel.loadingStatus}</p></div>
      <div class="darazor-custom-loading">
        <span class="darazor-spinner"></span><span>${panel.loadingStatus}</span>
        <button type="button" class="btn" @click=${() => panel.forceReload()}>强制刷新</button>
      </div>`;
  }
  if (!panel.aiConfig) {
    return html`
      <div class="darazor-custom-header"><h2>${TITLE}</h2><p>加载失败</p></div>
      ${panel.error ? html`<div class="darazor-custom-error" role="alert">${panel.error}</div>` : nothing}
      <button type="button" class="btn" @click=${() => void panel.loadData()}>重试</button>`;
  }
  return html`
    <div class="darazor-custom-header"><h2>${TITLE}</h2><p>管理自定义 AI 供应商和模型，支持任何 OpenAI / Anthropic 兼容 API</p></div>
    ${renderOverview(panel)}
    ${panel.showAddForm ? renderProviderForm(panel) : nothing}
    ${renderProviders(panel)}
    ${panel.error ? html`<div class="darazor-custom-error ${panel.notice?.success ? 'darazor-custom-error--ok' : ''}" role="status">${panel.error}</div>` : nothing}`;
}
