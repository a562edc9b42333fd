// The status bar above the panes: the current model and the connection
// test, then the test's result and the hosted switch banner.
import { html, nothing } from 'lit';
import type { DarazorTabProps, DarazorTabState } from './darazor-tab-state';
import { makerStyle } from './model-classification';
import { HOSTED_PROVIDER, parseModelRef } from './model-ref';
import type { Outcome } from './outcome';

function renderTestButton(state: DarazorTabState, test: (() => void) | null) {
  return html`
    <button type="button" class="btn darazor-test-button" ?disabled=${state.connectionTesting || !test} @click=${() => test?.()}>
      ${state.connectionTesting ? '测试中…' : '测试连接'}
    </button>`;
}

function renderCurrentModel(state: DarazorTabState, props: DarazorTabProps) {
  const custom = state.customPrimaryModel;
  if (custom) {
    const ref = parseModelRef(custom);
    return html`
      <div class="darazor-status-bar">
        <span class="darazor-status-label">当前模型:</span>
        <span class="darazor-status-model mono">${custom}</span>
        ${renderTestButton(state, ref ? () => void state.runConnectionTest(ref.provider, ref.modelId) : null)}
      </div>`;
  }
  const hosted = state.hostedOption(props.selectedModel);
  if (!hosted || !state.hasKey(props.apiKey)) return nothing;
  return html`
    <div class="darazor-status-bar">
      <span class="darazor-status-label">当前模型:</span>
      <span class="darazor-status-provider" style="color: ${makerStyle(hosted.providerKey).colour}">${hosted.provider}</span>
      <span class="darazor-status-separator"> / </span>
      <span class="darazor-status-model">${hosted.name}</span>
      <span class="darazor-status-id mono">(${hosted.id})</span>
      ${renderTestButton(state, () => void state.runConnectionTest(HOSTED_PROVIDER, hosted.id))}
    </div>`;
}

const renderOutcome = (outcome: Outcome | null, className: string) =>
  outcome
    ? html`<div class="${className} ${outcome.success ? `${className}--ok` : `${className}--error`}" role="status">${outcome.message}</div>`
    : nothing;

export function renderStatusBar(state: DarazorTabState, props: DarazorTabProps) {
  return html`
    ${renderCurrentModel(state, props)}
    ${renderOutcome(state.connectionResult.current, 'darazor-test-result')}
    ${renderOutcome(state.switchBanner.current, 'darazor-switch-banner')}`;
}
