// The add/edit section: the preset choice (step "select") and the form.
import { html, nothing } from 'lit';
import type { CustomProvidersController } from './custom-providers-controller';
import { apiTypeOptions } from './provider-records';
import { stateOption } from '../../ui/state-option';

function sectionTitle(panel: CustomProvidersController): string {
  if (panel.editingProvider) return `编辑供应商: ${panel.editingProvider.name}`;
  if (panel.addStep === 'select') return '添加 AI 供应商';
  return `配置 ${panel.selectedOfficial?.name ?? '自定义供应商'}`;
}

function renderPresetChoice(panel: CustomProvidersController) {
  return html`
    <div class="darazor-custom-presets">
      ${panel.officialProviders.map((preset) => html`
        <button type="button" class="darazor-custom-preset" data-preset=${preset.id} @click=${() => panel.choosePreset(preset)}>
          <span class="darazor-custom-icon">${preset.icon}</span>
          <span class="darazor-custom-preset-name">${preset.name}</span>
          <span class="darazor-custom-preset-count">${preset.suggested_models.length} 个模型</span>
        </button>`)}
      <button type="button" class="darazor-custom-preset darazor-custom-preset--custom" @click=${() => panel.choosePreset(null)}>
        自定义供应商 (兼容 OpenAI/Anthropic API)
      </button>
    </div>`;
}

const valueOf = (event: Event) => (event.target as HTMLInputElement | HTMLSelectElement).value;

function renderModelChoice(panel: CustomProvidersController) {
  const preset = panel.selectedOfficial;
  const presetIds = new Set(preset?.suggested_models.map((model) => model.id) ?? []);
  return html`
    <div class="darazor-custom-field">
      <label>选择模型 <span class="darazor-custom-hint">(已选 ${panel.formSelectedModels.length} 个)</span></label>
      ${preset ? html`
        <div class="darazor-custom-suggested">
          ${preset.suggested_models.map((model) => {
            const selected = panel.formSelectedModels.includes(model.id);
            return html`
              <button type="button" class="darazor-custom-suggested-model ${selected ? 'darazor-custom-suggested-model--selected' : ''}"
                data-model=${model.id} @click=${() => panel.toggleModel(model.id)}>
                <span class="darazor-custom-model-name">${model.name}</span>
                ${model.recommended ? html`<span class="darazor-custom-recommended">推荐</span>` : nothing}
                ${model.description ? html`<span class="darazor-custom-model-description">${model.description}</span>` : nothing}
                ${selected ? html`<span class="darazor-custom-check">✓</span>` : nothing}
              </button>`;
          })}
        </div>` : nothing}
      <div class="darazor-custom-add-model">
        <input type="text" class="darazor-custom-model-input" placeholder="输入自定义模型 ID" .value=${panel.formCustomModelId}
          @input=${(event: Event) => panel.setField('formCustomModelId', valueOf(event))}
          @keydown=${(event: KeyboardEvent) => { if (event.key === 'Enter') { event.preventDefault(); panel.addCustomModel(); } }} />
        <button type="button" class="btn" ?disabled=${panel.formCustomModelId === ''} @click=${() => panel.addCustomModel()}>+</button>
      </div>
      <div class="darazor-custom-tags">
        ${panel.formSelectedModels.filter((id) => !presetIds.has(id)).map((id) => html`
          <span class="darazor-custom-tag">${id}<button type="button" class="darazor-custom-tag-remove" @click=${() => panel.removeModel(id)}>✕</button></span>`)}
      </div>
    </div>`;
}

function renderForm(panel: CustomProvidersController) {
  const editing = panel.editingProvider;
  const keyRequired = panel.selectedOfficial?.requires_api_key ?? false;
  const incomplete = !panel.formProviderName.trim() || !panel.formBaseUrl.trim() || panel.formSelectedModels.length === 0;
  return html`
    <div class="darazor-custom-form">
      <div class="darazor-custom-field">
        <label>供应商名称 <span class="darazor-custom-hint">用于配置标识</span></label>
        <input type="text" name="providerName" placeholder="如: anthropic-custom, my-openai" .value=${panel.formProviderName}
          ?disabled=${editing !== null} @input=${(event: Event) => panel.setField('formProviderName', valueOf(event))} />
      </div>
      <div class="darazor-custom-field">
        <label>API 地址</label>
        <input type="text" name="baseUrl" placeholder="https://api.example.com/v1" .value=${panel.formBaseUrl}
          @input=${(event: Event) => panel.setField('formBaseUrl', valueOf(event))} />
      </div>
      <div class="darazor-custom-field">
        <label>API Key ${keyRequired ? nothing : html`<span class="darazor-custom-hint">(可选)</span>`}</label>
        ${editing?.api_key_masked ? html`<div class="darazor-custom-current-key">当前: <span class="mono">${editing.api_key_masked}</span></div>` : nothing}
        <div class="darazor-custom-key-row">
          <input type=${panel.formShowApiKey ? 'text' : 'password'} name="apiKey" autocomplete="off" .value=${panel.formApiKey}
            placeholder=${editing?.has_api_key ? '留空保持原有 Key，或输入新的 Key' : 'sk-...'}
            @input=${(event: Event) => panel.setField('formApiKey', valueOf(event))} />
          <button type="button" class="btn" title=${panel.formShowApiKey ? '隐藏' : '显示'} @click=${() => panel.toggleShowApiKey()}>
            ${panel.formShowApiKey ? '🙈' : '👁'}</button>
        </div>
      </div>
      <div class="darazor-custom-field">
        <label>API 类型</label>
        <select name="apiType" @change=${(event: Event) => panel.setField('formApiType', valueOf(event))}>
          ${apiTypeOptions(panel.formApiType, editing).map((option) => stateOption(option.value, option.label, option.value === panel.formApiType))}
        </select>
      </div>
      ${renderModelChoice(panel)}
      ${panel.selectedOfficial?.docs_url ? html`
        <a class="darazor-custom-docs" href=${panel.selectedOfficial.docs_url} target="_blank" rel="noopener noreferrer">查看官方文档</a>` : nothing}
      ${panel.formError ? html`<div class="darazor-custom-form-error" role="alert">${panel.formError}</div>` : nothing}
      <div class="darazor-custom-form-actions">
        ${editing ? nothing : html`<button type="button" class="btn" @click=${() => panel.backToPresets()}>返回</button>`}
        <button type="button" class="btn" @click=${() => panel.resetForm()}>取消</button>
        <button type="button" class="btn btn--primary darazor-custom-save" ?disabled=${panel.formSaving || incomplete}
          @click=${() => void panel.handleSaveProvider()}>${editing ? '更新' : '保存'}</button>
      </div>
    </div>`;
}

export function renderProviderForm(panel: CustomProvidersController) {
  return html`
    <section class="darazor-custom-section">
      <div class="darazor-custom-section-header">
        <h3>${sectionTitle(panel)}</h3>
        <button type="button" class="darazor-custom-close" @click=${() => panel.resetForm()}>✕</button>
      </div>
      ${panel.addStep === 'select' && !panel.editingProvider ? renderPresetChoice(panel) : renderForm(panel)}
    </section>`;
}
