// The AI model tab: status bar, the two-item switcher, the hosted pane and
// the custom-provider panel (always present, so it loads with the tab).
import { html } from 'lit';
import './brimvale-custom-providers';
import './ai-panels.css';
import { darazorTabState, type AiModelSubTab, type DarazorTabProps, type DarazorTabState } from './darazor-tab-state';
import { renderHostedPane } from './hosted-pane-view';
import { renderStatusBar } from './status-bar-view';

const SWITCHER: readonly { subTab: AiModelSubTab; title: string; badge?: string; line: string }[] = [
  { subTab: 'darazor', title: '一站式接入', badge: '推荐', line: '一个 API Key 接入所有模型' },
  { subTab: 'custom', title: '自定义接入', line: '自行配置 OpenAI / Anthropic 兼容 API' },
];

function renderSwitcher(state: DarazorTabState) {
  return html`
    <div class="darazor-switcher" role="tablist">
      ${SWITCHER.map((item) => html`
        <button type="button" role="tab" class="darazor-switcher-item ${state.subTab === item.subTab ? 'darazor-switcher-item--active' : ''}"
          aria-selected=${state.subTab === item.subTab ? 'true' : 'false'} @click=${() => state.selectSubTab(item.subTab)}>
          <span class="darazor-switcher-title">${item.title}${item.badge ? html`<span class="darazor-switcher-badge">${item.badge}</span>` : ''}</span>
          <span class="darazor-switcher-line">${item.line}</span>
        </button>`)}
    </div>`;
}

/** The shell calls this on every render of the tab. */
export function renderDarazorTab(props: DarazorTabProps, state: DarazorTabState = darazorTabState()) {
  state.prepare(props);
  const hosted = state.subTab === 'darazor';
  return html`
    <div class="darazor-tab">
      ${renderStatusBar(state, props)}
      ${renderSwitcher(state)}
      <div class="darazor-hosted-pane" style=${hosted ? 'display: grid; gap: 24px' : 'display: none'}>${renderHostedPane(state, props)}</div>
      <div class="darazor-custom-pane" style=${hosted ? 'display: none' : 'display: block'}><brimvale-custom-providers></brimvale-custom-providers></div>
    </div>`;
}
