// The hosted-service pane: the key (step 1) and the model list with its
// categories and cards (step 2).
import { html, nothing } from 'lit';
import type { DarazorTabProps, DarazorTabState } from './darazor-tab-state';
import type { HostedModelOption } from './hosted-model-option';
import { hostedPricingUrl, hostedSignUpUrl } from './hosted-service';
import { makerStyle } from './model-classification';
import { renderModelLogo } from './model-logo';

export const ALL_CATEGORIES = 'all';
const SWITCH_HINT = '切换后请发送 /new 开启新会话';

export interface ModelCategory {
  key: string;
  label: string;
}

/** "全部 (n)", then each maker in the order of its first model, with its count. */
export function modelCategories(models: readonly HostedModelOption[]): ModelCategory[] {
  const makers = new Map<string, { name: string; count: number }>();
  for (const model of models) {
    const maker = makers.get(model.providerKey);
    if (maker) maker.count += 1;
    else makers.set(model.providerKey, { name: model.provider, count: 1 });
  }
  return [
    { key: ALL_CATEGORIES, label: `全部 (${models.length})` },
    ...[...makers].map(([key, { name, count }]) => ({ key, label: `${name} (${count})` })),
  ];
}

/** The cards of a category; the current model first when given. */
export function modelsShown(models: readonly HostedModelOption[], category: string, current: HostedModelOption | null): HostedModelOption[] {
  const inCategory = (model: HostedModelOption) => category === ALL_CATEGORIES || model.providerKey === category;
  const shown = models.filter(inCategory);
  if (!current || !inCategory(current)) return shown;
  return [current, ...shown.filter((model) => model.id !== current.id)];
}

function saveButtonText(props: DarazorTabProps, keyStored: boolean): string {
  if (props.saving) return '保存中…';
  if (props.apiKey.trim() !== '') return '保存配置';
  return keyStored ? '已配置' : '请先填写 API Key';
}

function renderKeyStep(state: DarazorTabState, props: DarazorTabProps) {
  const mask = state.key.mask;
  const hasKey = state.hasKey(props.apiKey);
  return html`
    <section class="darazor-step">
      <div class="darazor-step-header"><span class="darazor-step-number">1</span><h3>获取并填写 API Key</h3></div>
      <p class="darazor-step-description">
        前往 <a href=${hostedSignUpUrl(state.hosts)} target="_blank" rel="noopener noreferrer">${state.hosts.fallback}</a> 注册并申请 API Key
      </p>
      <div class="darazor-key-row">
        <input class="darazor-key-input" type=${props.showApiKey ? 'text' : 'password'} autocomplete="off"
          placeholder=${mask ? `已配置: ${mask}` : '请输入您的 API Key'} .value=${props.apiKey}
          @input=${(event: Event) => props.onApiKeyChange((event.target as HTMLInputElement).value)} />
        <button type="button" class="btn darazor-key-toggle" title=${props.showApiKey ? '隐藏' : '显示'}
          @click=${() => props.onToggleShowApiKey()}>${props.showApiKey ? '🙈' : '👁'}</button>
        <button type="button" class="btn btn--primary darazor-key-save" ?disabled=${!hasKey || props.saving}
          @click=${() => props.onSave()}>${saveButtonText(props, mask !== null)}</button>
      </div>
      ${mask && props.apiKey === '' ? html`<p class="darazor-key-hint">✓ API Key 已配置，输入新 Key 可更换</p>` : nothing}
    </section>`;
}

function renderModelCard(state: DarazorTabState, props: DarazorTabProps, model: HostedModelOption, current: HostedModelOption | null) {
  const isCurrent = current?.id === model.id;
  const locked = state.connectionTesting;
  return html`
    <div class="darazor-model-card ${isCurrent ? 'darazor-model-card--current' : ''} ${locked ? 'darazor-model-card--locked' : ''}">
      <div class="darazor-model-card-header">
        ${renderModelLogo(model.providerKey)}
        <span class="darazor-model-provider" style="color: ${makerStyle(model.providerKey).colour}">${model.provider}</span>
        ${isCurrent ? html`<span class="darazor-model-check">✓</span>` : nothing}
      </div>
      <div class="darazor-model-name">${model.name}</div>
      <div class="darazor-model-id mono">${model.id}</div>
      <button type="button" class="btn darazor-model-switch" title=${SWITCH_HINT}
        ?disabled=${locked || !state.hasKey(props.apiKey) || isCurrent}
        @click=${() => void state.switchHostedModel(model.id, props)}>${isCurrent ? '✓ 当前' : '切换'}</button>
    </div>`;
}

function renderModelList(state: DarazorTabState, props: DarazorTabProps) {
  const { modelList } = state;
  if (modelList.loading) {
    return html`<div class="darazor-models-loading"><span class="darazor-spinner"></span>正在获取模型列表…</div>`;
  }
  if (modelList.error !== null) {
    return html`
      <div class="darazor-models-error">
        <span>获取模型列表失败: ${modelList.error}</span>
        <button type="button" class="btn" @click=${() => state.reloadModels()}>重试</button>
      </div>`;
  }
  const current = state.hostedOption(props.selectedModel);
  const first = state.customPrimaryModel ? null : current;
  return html`
    <div class="darazor-categories">
      ${modelCategories(modelList.models).map((category) => html`
        <button type="button" class="darazor-category ${props.activeCategory === category.key ? 'darazor-category--active' : ''}"
          @click=${() => props.onCategoryChange(category.key)}>${category.label}</button>`)}
    </div>
    <div class="darazor-model-grid">
      ${modelsShown(modelList.models, props.activeCategory, first).map((model) => renderModelCard(state, props, model, current))}
    </div>`;
}

export function renderHostedPane(state: DarazorTabState, props: DarazorTabProps) {
  return html`
    <div class="darazor-hero">
      <div>
        <h2>一站式接入全球AI大模型</h2>
        <p>只需一个 API Key，即可接入 DeepSeek、通义千问、Kimi、GLM 等全球主流大语言模型</p>
      </div>
      <span class="darazor-badge ${state.hasKey(props.apiKey) ? 'darazor-badge--ok' : ''}">${state.hasKey(props.apiKey) ? '已接入' : '未配置'}</span>
    </div>
    ${renderKeyStep(state, props)}
    <section class="darazor-step">
      <div class="darazor-step-header">
        <span class="darazor-step-number">2</span><h3>选择AI模型</h3>
        <button type="button" class="btn darazor-refresh" title="刷新模型列表" ?disabled=${state.modelList.loading}
          @click=${() => state.reloadModels()}>↻</button>
      </div>
      <p class="darazor-step-description">
        选择您想使用的默认模型，所有模型均通过统一 API 接入 ·
        <a href=${hostedPricingUrl(state.hosts)} target="_blank" rel="noopener noreferrer">查看模型详情与定价</a>
      </p>
      ${renderModelList(state, props)}
    </section>`;
}
