// The software update card: exactly one of its four views, chosen in order:
// downloaded, downloading, update found, idle.
import { html, nothing } from 'lit';
import { downloadIcon } from './icons';
import { renderCard, spinner } from './panel-parts';
import type { UpdateCardController, UpdateCardState } from './update-card-controller';

function renderError(state: UpdateCardState) {
  return state.updateError === '' ? nothing : html`<p class="update-error">❌ ${state.updateError}</p>`;
}

function renderUpdateView(state: UpdateCardState, card: UpdateCardController) {
  if (state.updateInstalled) {
    return html`
      <p class="update-message">✅ 更新已下载完成，重启后生效</p>
      ${renderError(state)}
      <button type="button" class="btn btn--primary update-restart-btn" ?disabled=${state.updateRestarting}
        @click=${() => card._handleRestart()}>${state.updateRestarting ? html`${spinner}重启中…` : '重启应用'}</button>
    `;
  }
  if (state.updateDownloading) {
    return html`
      <p class="update-message">正在下载 v${state.updateVersion}...</p>
      <div class="progress" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow=${state.updateProgress}>
        <div class="progress-fill" style="width: ${state.updateProgress}%"></div>
      </div>
      <span class="progress-text">${state.updateProgress}%</span>
    `;
  }
  if (state.updateAvailable) {
    return html`
      <p class="update-message">🎉 发现新版本 v${state.updateVersion}</p>
      ${state.updateNotes === '' ? nothing : html`<p class="update-notes">${state.updateNotes}</p>`}
      ${renderError(state)}
      <button type="button" class="btn btn--primary update-download-btn" @click=${() => card._handleDownloadUpdate()}>下载更新</button>
    `;
  }
  return html`
    <p class="update-message">${state.updateDone ? '✅ 当前已是最新版本' : '点击按钮检查是否有新版本可用'}</p>
    ${renderError(state)}
    <button type="button" class="btn btn--primary update-check-btn" ?disabled=${state.updateChecking}
      @click=${() => card._handleCheckUpdate()}>${state.updateChecking ? html`${spinner}检查中…` : '检查更新'}</button>
  `;
}

export function renderUpdateCard(state: UpdateCardState, card: UpdateCardController) {
  return renderCard(
    { name: 'update', icon: downloadIcon, tone: 'blue', title: '软件更新', subtitle: '检查、下载，并在重启时安装最新版本' },
    html`<div class="update-view">${renderUpdateView(state, card)}</div>`,
  );
}
