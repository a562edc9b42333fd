// The advanced card: start at log-in and the state directory.
import { html } from 'lit';
import type { AdvancedCardController } from './advanced-card-controller';
import { chevronIcon, processorIcon } from './icons';
import { renderCard, renderSwitchRow } from './panel-parts';
import type { SystemSettingsState } from './panel-state';

export function renderAdvancedCard(state: SystemSettingsState, card: AdvancedCardController) {
  return renderCard(
    { name: 'advanced', icon: processorIcon, tone: 'grey', title: '高级设置', subtitle: '系统行为与配置文件管理' },
    html`
      ${renderSwitchRow({
        name: 'autostart',
        icon: '⚡',
        title: '开机自启动',
        detail: '登录系统时自动启动 Brimvale',
        checked: state.autoStart,
        disabled: state.autoStartBusy,
        toggle: () => card.toggleAutoStart(),
      })}
      <button type="button" class="link-row open-config-dir" @click=${() => card.openConfigDir()}>
        <span class="row-icon">📁</span>
        <span class="row-text">
          <span class="row-title">打开配置目录</span>
          <span class="row-detail">在文件管理器中查看 ~/.brimvalecn</span>
        </span>
        <span class="row-chevron">${chevronIcon}</span>
      </button>
    `,
  );
}
