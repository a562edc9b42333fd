// One configured provider: header, and when expanded its key, its models
// (primary first) with the switch buttons, and edit / delete.
import { html, nothing } from 'lit';
import type { ConfiguredProvider } from '../../desktop/commands';
import type { CustomProvidersController } from './custom-providers-controller';
import { matchingPreset, primaryFirst } from './provider-records';
import { keyedList } from '../../ui/keyed-list';

function renderActions(panel: CustomProvidersController, provider: ConfiguredProvider) {
  if (panel.deleteConfirmProvider !== provider.name) {
    return html`
      <div class="darazor-custom-card-actions">
        <button type="button" class="btn" @click=${() => panel.openEdit(provider)}>编辑供应商</button>
        <button type="button" class="btn darazor-custom-danger" @click=${() => panel.askDelete(provider.name)}>删除供应商</button>
      </div>`;
  }
  return html`
    <div class="darazor-custom-delete-confirm">
      <p>⚠️ 确定要删除供应商 "${provider.name}" 吗？这将同时删除其下所有模型配置。</p>
      <button type="button" class="btn darazor-custom-danger" ?disabled=${panel.deleting}
        @click=${() => void panel.deleteProviderNamed(provider.name)}>确认删除</button>
      <button type="button" class="btn" @click=${() => panel.askDelete(null)}>取消</button>
    </div>`;
}

function renderDetails(panel: CustomProvidersController, provider: ConfiguredProvider) {
  return html`
    <div class="darazor-custom-card-body">
      ${provider.api_key_masked ? html`<div class="darazor-custom-key">API Key: <span class="mono">${provider.api_key_masked}</span></div>` : nothing}
      <ul class="darazor-custom-models">
        ${keyedList(primaryFirst(provider.models), (model) => model.full_id, (model) => html`
          <li class="darazor-custom-model ${model.is_primary ? 'darazor-custom-model--primary' : ''}">
            <span class="darazor-custom-model-name">${model.name}</span>
            ${model.is_primary ? html`<span class="darazor-custom-primary-badge">★ 主模型</span>` : nothing}
            <span class="darazor-custom-model-id mono">${model.full_id}</span>
            <button type="button" class="btn darazor-custom-switch" title="切换后请发送 /new 开启新会话" ?disabled=${model.is_primary}
              @click=${() => void panel.switchToModel(model.full_id)}>${model.is_primary ? '✓ 当前' : '切换'}</button>
          </li>`)}
      </ul>
      ${renderActions(panel, provider)}
    </div>`;
}

export function renderProviderCard(panel: CustomProvidersController, provider: ConfiguredProvider) {
  const expanded = panel.expandedProviders.has(provider.name);
  return html`
    <div class="darazor-custom-card" data-provider=${provider.name}>
      <button type="button" class="darazor-custom-card-header" aria-expanded=${expanded ? 'true' : 'false'}
        @click=${() => panel.toggleExpanded(provider.name)}>
        <span class="darazor-custom-icon">${matchingPreset(provider.name, panel.officialProviders)?.icon ?? '🔌'}</span>
        <span class="darazor-custom-card-name">${provider.name}</span>
        ${provider.has_api_key ? html`<span class="darazor-custom-configured">已配置</span>` : nothing}
        <span class="darazor-custom-base-url mono">${provider.base_url}</span>
        <span class="darazor-custom-model-count">${provider.models.length} 模型</span>
        <span class="darazor-custom-chevron">${expanded ? '▾' : '▸'}</span>
      </button>
      ${expanded ? renderDetails(panel, provider) : nothing}
    </div>`;
}
