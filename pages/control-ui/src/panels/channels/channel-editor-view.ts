// The channel editor as a function of its controller's state: the channel
// list, the selected channel's card, the WhatsApp notice, the pairing block,
// the action bar and the result of the last action.
import { html, nothing } from 'lit';
import type { ChannelConfig } from '../../desktop/commands';
import type { ChannelEditorController, TestResult } from './channel-editor-controller';
import { renderChannelForm } from './channel-form-view';
import { shownChannelForm } from './channel-forms';
import { icon } from './channel-icons';
import { hasValidConfig } from './channel-rules';
import { renderPairing } from './pairing-view';
import { t } from '../../i18n/i18n';

// Asked before another channel's form replaces unsaved input.
function renderSwitchQuestion(editor: ChannelEditorController) {
  if (editor.pendingChannel === null) return nothing;
  return html`
    <div class="confirm" role="alertdialog" data-question="switch-channel">
      <span>${t('common.discardQuestion')} ${t('common.discardQuestionBody')}</span>
      <button type="button" class="btn btn--danger" data-action="confirm-switch" @click=${() => editor.answerChannelSwitch(true)}>${t('common.discardChanges')}</button>
      <button type="button" class="btn" data-action="cancel-switch" @click=${() => editor.answerChannelSwitch(false)}>${t('common.keepEditing')}</button>
    </div>
  `;
}

function renderChannelEntry(editor: ChannelEditorController, channel: ChannelConfig) {
  const form = shownChannelForm(channel.channel_type);
  const configured = hasValidConfig(channel);
  return html`
    <button type="button" class="channel ${editor.selectedChannel === channel.id ? 'channel--selected' : ''}" data-channel=${channel.id}
      @click=${() => editor.chooseChannel(channel.id)}>
      ${icon(form.icon)}
      <span class="channel-name">${form.name || channel.channel_type}</span>
      ${configured ? html`<span class="status status--ok">✓ 已配置</span>` : html`<span class="status muted">未配置</span>`}
    </button>
  `;
}

function renderWhatsAppNotice(editor: ChannelEditorController) {
  const login = editor.whatsAppLogin;
  return html`
    <section class="notice">
      <div>
        <h3>WhatsApp 扫码登录</h3>
        <p class="muted">登录时会弹出控制台二维码。连接终端或者运行 CLI <code>\`brimvale channels login --channel whatsapp\`</code></p>
      </div>
      <button type="button" class="btn" data-action="whatsapp-login" ?disabled=${login.loginLoading}
        @click=${() => void login.handleWhatsAppLogin()}>启动扫码</button>
    </section>
  `;
}

function renderActions(editor: ChannelEditorController) {
  const clear = editor.showClearConfirm
    ? html`
        <span class="confirm">
          <span>确定清空？</span>
          <button type="button" class="btn btn--danger" data-action="confirm-clear" @click=${() => void editor.handleClearConfig()}>确定</button>
          <button type="button" class="btn" data-action="cancel-clear" @click=${() => editor.handleCancelClear()}>取消</button>
        </span>
      `
    : html`<button type="button" class="btn" data-action="clear" ?disabled=${editor.clearing} @click=${() => editor.handleShowClearConfirm()}>清空配置</button>`;
  return html`
    <div class="actions">
      <button type="button" class="btn btn--primary" data-action="save" ?disabled=${editor.saving} @click=${() => void editor.handleSave()}>保存设置</button>
      <button type="button" class="btn" data-action="test" ?disabled=${editor.testing} @click=${() => void editor.handleQuickTest()}>快速测试</button>
      <span class="spacer"></span>
      ${clear}
    </div>
  `;
}

function renderResult(testResult: TestResult | null) {
  if (!testResult) return nothing;
  return html`
    <div class="result tone ${testResult.success ? 'tone--success' : 'tone--error'}" role="status">
      <strong>${testResult.message}</strong>
      ${testResult.error !== null ? html`<p>${testResult.error}</p>` : nothing}
    </div>
  `;
}

function renderSelected(editor: ChannelEditorController, channel: ChannelConfig) {
  return html`
    <article class="card">
      ${renderChannelForm({
        form: shownChannelForm(channel.channel_type),
        configForm: editor.configForm,
        visiblePasswords: editor.visiblePasswords,
        onInput: (key, text) => editor.setField(key, text),
        onTogglePassword: (key) => editor.togglePasswordVisibility(key),
      })}
      ${channel.channel_type === 'whatsapp' ? renderWhatsAppNotice(editor) : nothing}
      ${editor.showsPairing ? renderPairing(editor.pairing, channel.id) : nothing}
      ${renderActions(editor)}
      ${renderResult(editor.testResult)}
    </article>
  `;
}

export function renderChannelEditor(editor: ChannelEditorController) {
  if (editor.loading) return html`<div class="loading"><span class="spinner"></span>加载中...</div>`;
  const selected = editor.selected;
  return html`
    <div class="editor">
      <aside class="sidebar">
        <h3>平台列表</h3>
        ${editor.channels.map((channel) => renderChannelEntry(editor, channel))}
      </aside>
      <section class="content">
        ${renderSwitchQuestion(editor)}
        ${selected ? renderSelected(editor, selected) : html`<p class="empty muted">请选择平台频道进行配置</p>`}
      </section>
    </div>
  `;
}
