// The security card: execution policy, allowlist, tool preset, file access
// and LAN access with the gateway token.
import { html, nothing } from 'lit';
import { shieldIcon } from './icons';
import { renderCard, renderChoices, renderRestartBanner, renderSection, renderSwitchRow } from './panel-parts';
import type { SystemSettingsState } from './panel-state';
import type { SecurityCardController } from './security-card-controller';
import { EXEC_ASK_CHOICES, EXEC_SECURITY_CHOICES, TOOL_PROFILE_CHOICES } from './settings-choices';
import type { RestartBanner } from './system-settings-controller';

export interface SecurityCardActions {
  card: SecurityCardController;
  restartNow: (banner: RestartBanner) => void;
  dismissBanner: (banner: RestartBanner) => void;
}

// Shown in place of the token until the user asks to see it.
const HIDDEN_TOKEN = '•'.repeat(24);

/** The tile name of an allowlist pattern: its last path segment, or the whole pattern when that is empty. */
export function allowlistEntryName(pattern: string): string {
  const last = pattern.replaceAll('\\', '/').split('/').pop() ?? '';
  return last === '' ? pattern : last;
}

function renderAllowlist(state: SystemSettingsState, card: SecurityCardController) {
  return html`
    <div class="allowlist">
      ${state.allowlistEntries.length === 0
        ? html`<p class="empty-note">暂无白名单条目，点击"始终允许"后自动添加</p>`
        : html`<div class="allowlist-grid">
            ${state.allowlistEntries.map(
              (entry, position) => html`
                <div class="allowlist-entry" title=${entry.pattern}>
                  <span class="allowlist-icon">⚙️</span>
                  <div class="allowlist-text">
                    <div class="allowlist-name">${allowlistEntryName(entry.pattern)}</div>
                    <div class="allowlist-pattern">${entry.pattern}</div>
                  </div>
                  <button type="button" class="remove-btn" title="移除此白名单条目" aria-label="移除此白名单条目"
                    @click=${() => card._handleRemoveAllowlistEntry(position)}>✕</button>
                </div>
              `,
            )}
          </div>`}
    </div>
  `;
}

function renderAllowedDirs(state: SystemSettingsState, card: SecurityCardController) {
  return html`
    <div class="dirs-box">
      <div class="dirs-head">
        <span class="dirs-title">允许访问的额外目录</span>
        <button type="button" class="btn btn--small add-dir-btn" @click=${() => card.addDirectory()}>+ 添加目录</button>
      </div>
      ${state.fsAllowedDirs.length === 0
        ? html`<p class="empty-note">AI 当前仅能访问工作区目录</p>`
        : html`<div class="dir-chips">
            ${state.fsAllowedDirs.map(
              (dir, position) => html`
                <span class="dir-chip" title=${dir}>
                  <span class="dir-path">📂 ${dir}</span>
                  <button type="button" class="remove-btn" title="移除目录" aria-label="移除目录"
                    @click=${() => card.removeDirectory(position)}>✕</button>
                </span>
              `,
            )}
          </div>`}
    </div>
  `;
}

function renderGatewayToken(state: SystemSettingsState, card: SecurityCardController) {
  return html`
    <div class="token-box">
      <div class="token-label">Gateway Token（其他设备连接时需要）</div>
      ${state.gatewayToken === ''
        ? html`<div class="token-missing">（未配置，请在配置文件中设置 gateway.auth.token）</div>`
        : html`<div class="token-row">
            <code class="token">${state.gatewayTokenRevealed ? state.gatewayToken : HIDDEN_TOKEN}</code>
            <button type="button" class="btn btn--small reveal-token-btn" @click=${() => card.toggleTokenRevealed()}>
              ${state.gatewayTokenRevealed ? '隐藏' : '显示'}
            </button>
            <button type="button" class="btn btn--small copy-token-btn" @click=${() => card.copyToken()}>
              ${state.gatewayTokenCopied ? '已复制' : '复制'}
            </button>
          </div>`}
    </div>
  `;
}

export function renderSecurityCard(state: SystemSettingsState, { card, restartNow, dismissBanner }: SecurityCardActions) {
  const allowlistMode = state.execSecurity === 'allowlist';
  return renderCard(
    { name: 'security', icon: shieldIcon, tone: 'amber', title: '安全设置', subtitle: 'AI 代理权限与工具访问控制' },
    html`
      ${renderSection('exec-security', '执行安全模式', '— 控制 AI 执行命令的权限级别',
        renderChoices(EXEC_SECURITY_CHOICES, state.execSecurity, (value) => card.chooseExecSecurity(value)))}
      ${allowlistMode
        ? html`
            ${renderSection('exec-ask', '命令审批', '— 未知命令的处理方式',
              renderChoices(EXEC_ASK_CHOICES, state.execAsk, (value) => card.chooseExecAsk(value)))}
            ${renderSection('allowlist', '命令白名单', '— 已批准的可执行程序路径', renderAllowlist(state, card))}
          `
        : nothing}
      ${renderSection('tool-profile', '工具预设', '— 控制 AI 可使用的工具范围',
        renderChoices(TOOL_PROFILE_CHOICES, state.toolProfile, (value) => card.chooseToolProfile(value)))}
      ${renderSection('file-access', '文件访问控制', '— 限制 AI 可访问的文件目录范围', html`
        ${renderSwitchRow({
          name: 'workspace-only',
          icon: '📁',
          title: '限制文件访问',
          detail: '开启后 AI 仅能访问工作区及下方指定的目录',
          checked: state.fsWorkspaceOnly,
          toggle: () => card.toggleWorkspaceOnly(),
        })}
        ${state.fsWorkspaceOnly ? renderAllowedDirs(state, card) : nothing}
      `)}
      ${renderSection('network', '网络访问', '— 控制 Gateway 服务的网络监听范围', html`
        ${renderSwitchRow({
          name: 'lan-access',
          icon: '🌐',
          title: '开放局域网访问',
          detail: '允许局域网内其他设备连接 Gateway（需重启生效）',
          checked: state.lanAccess,
          disabled: state.lanAccessBusy,
          toggle: () => card._toggleLanAccess(),
        })}
        ${state.lanAccess ? renderGatewayToken(state, card) : nothing}
        ${state.lanNeedsRestart
          ? renderRestartBanner('lan', '设置已保存，重启后生效', () => restartNow('lanNeedsRestart'), () => dismissBanner('lanNeedsRestart'))
          : nothing}
      `)}
    `,
  );
}
