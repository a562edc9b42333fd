// The pairing block: waiting requests with their approve buttons, and a code
// typed by hand.
import { html, nothing } from 'lit';
import type { PairingRequest } from '../../desktop/commands';
import type { ChannelPairing } from './channel-pairing';
import { icon } from './channel-icons';

function renderRequest(request: PairingRequest, pairing: ChannelPairing, channelId: string) {
  return html`
    <li class="request">
      <span class="mono">${request.code}</span>
      <span class="muted">${request.id || '未知用户'}${request.createdAt ? ` · ${request.createdAt}` : ''}</span>
      <button type="button" class="btn btn--small" ?disabled=${pairing.approveLoading}
        @click=${() => void pairing._handleApproveCode(channelId, request.code)}>通过</button>
    </li>
  `;
}

function renderRequests(pairing: ChannelPairing, channelId: string) {
  if (pairing.pairingRequests.length > 0) {
    return html`<ul class="requests">${pairing.pairingRequests.map((request) => renderRequest(request, pairing, channelId))}</ul>`;
  }
  if (pairing.pairingError) return nothing;
  return html`<p class="muted">${pairing.pairingLoading ? '加载中...' : '暂无待审批的配对请求'}</p>`;
}

export function renderPairing(pairing: ChannelPairing, channelId: string) {
  const approveTyped = () => void pairing._handleApproveCode(channelId, pairing.approveCode);
  return html`
    <section class="pairing">
      <header class="pairing-header">
        <h3>配对请求</h3>
        <button type="button" class="btn btn--small" data-action="refresh-pairing" ?disabled=${pairing.pairingLoading}
          @click=${() => void pairing._fetchPairingRequests(channelId)}>刷新</button>
      </header>
      ${pairing.pairingError ? html`<p class="tone tone--error">${icon('alert')}${pairing.pairingError}</p>` : nothing}
      ${renderRequests(pairing, channelId)}
      <div class="approve">
        <input type="text" name="approveCode" autocomplete="off" spellcheck="false" placeholder="输入配对码（如 ABCD1234）"
          .value=${pairing.approveCode}
          @input=${(event: Event) => pairing.setApproveCode((event.target as HTMLInputElement).value)}
          @keydown=${(event: KeyboardEvent) => { if (event.key === 'Enter') approveTyped(); }} />
        <button type="button" class="btn" data-action="approve-code" ?disabled=${pairing.approveLoading || pairing.approveCode.trim() === ''}
          @click=${approveTyped}>通过</button>
      </div>
      ${pairing.approveResult
        ? html`<p class="tone ${pairing.approveResult.success ? 'tone--success' : 'tone--error'}">${pairing.approveResult.message}</p>`
        : nothing}
    </section>
  `;
}
