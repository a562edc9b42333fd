// The nodes view: paired nodes, device pairing and role tokens, the exec
// approvals editor and the exec node bindings.
import { html, nothing } from 'lit';
import { renderConfirmation } from '../../ui/confirmation';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { NEW_TOKEN_PROMPT, roleTokensOf, type NodesController } from './controller';
import { renderExecApprovals } from './exec-approvals-view';

type Json = Record<string, unknown>;

const text = (value: unknown, fallback = '—') => (typeof value === 'string' && value !== '' ? value : fallback);
const nodeIdOf = (node: Json) => text(node.nodeId ?? node.id, '');

function renderNodeList(controller: NodesController) {
  return html`
    <section class="card nodes__list" data-section="nodes">
      <header class="card__header"><h3>节点</h3>
        <button type="button" class="btn" data-action="reload-nodes" ?disabled=${controller.loading}
          @click=${() => void controller.loadNodes({ quiet: false })}>刷新</button></header>
      ${renderDangerCallout(controller.error)}
      ${controller.nodes.length === 0 ? renderEmptyState('暂无节点。') : html`
        <table class="table"><thead><tr><th>节点</th><th>平台</th><th>状态</th><th>能力</th></tr></thead><tbody>
          ${controller.nodes.map((node) => html`<tr data-node=${nodeIdOf(node)}>
            <td><strong>${text(node.displayName ?? node.name, nodeIdOf(node))}</strong><div class="muted mono">${nodeIdOf(node)}</div></td>
            <td>${text(node.platform)}</td>
            <td>${node.connected === true ? '已连接' : '离线'}</td>
            <td>${Array.isArray(node.commands) ? node.commands.join(', ') : text(undefined)}</td>
          </tr>`)}
        </tbody></table>`}
    </section>`;
}

function renderPending(controller: NodesController) {
  if (controller.pendingPairings.length === 0) return nothing;
  return html`<h4>配对请求</h4>
    <ul class="nodes__requests">${controller.pendingPairings.map((request) => {
      const requestId = text(request.requestId, '');
      return html`<li data-request=${requestId}>
        <span><strong>${text(request.displayName, text(request.deviceId))}</strong>
          <span class="muted">${text(request.platform, '')} ${Array.isArray(request.roles) ? request.roles.join(', ') : ''}</span></span>
        <button type="button" class="btn btn--primary" data-action="approve" @click=${() => void controller.approvePairing(requestId)}>批准</button>
        <button type="button" class="btn" data-action="reject" @click=${() => controller.askRejectPairing(requestId)}>拒绝</button>
      </li>`;
    })}</ul>`;
}

function renderPaired(controller: NodesController) {
  if (controller.pairedDevices.length === 0) return renderEmptyState('暂无已配对设备。');
  return html`<h4>已配对设备</h4>
    <table class="table"><thead><tr><th>设备</th><th>角色令牌</th></tr></thead><tbody>
      ${controller.pairedDevices.map((device) => {
        const deviceId = text(device.deviceId, '');
        return html`<tr data-device=${deviceId}>
          <td><strong>${text(device.displayName, deviceId.slice(0, 12))}</strong><div class="muted mono">${deviceId}</div></td>
          <td>${roleTokensOf(device).map((token) => html`<div class="nodes__token" data-role=${token.role}>
            <span class="pill">${token.role}</span>
            <span class="muted">${token.revoked ? '已撤销' : token.scopes.join(', ')}</span>
            <button type="button" class="btn" data-action="rotate"
              @click=${() => void controller.rotateToken(deviceId, token.role, token.scopes)}>轮换</button>
            <button type="button" class="btn" data-action="revoke" ?disabled=${token.revoked}
              @click=${() => controller.askRevokeToken(deviceId, token.role)}>撤销</button>
          </div>`)}</td>
        </tr>`;
      })}
    </tbody></table>`;
}

function renderDevices(controller: NodesController) {
  return html`
    <section class="card nodes__devices" data-section="devices">
      <header class="card__header"><h3>设备</h3>
        <button type="button" class="btn" data-action="reload-devices" ?disabled=${controller.devicesLoading}
          @click=${() => void controller.loadDevices({ quiet: false })}>刷新</button></header>
      ${renderDangerCallout(controller.devicesError)}
      ${renderDangerCallout(controller.actionError)}
      ${renderPending(controller)}
      ${renderPaired(controller)}
    </section>`;
}

function nodeOptions(controller: NodesController, selected: string | null) {
  return controller.nodes.map((node) => html`<option value=${nodeIdOf(node)} ?selected=${nodeIdOf(node) === selected}>
    ${text(node.displayName ?? node.name, nodeIdOf(node))}</option>`);
}

function renderBindings(controller: NodesController) {
  const bindings = controller.bindings();
  const select = (agentId: string | null, node: string | null) => html`<select data-binding=${agentId ?? '*'}
    @change=${(event: Event) => {
      const value = (event.target as HTMLSelectElement).value;
      controller.setExecBinding(agentId, value === '' ? null : value);
    }}>
      <option value="" ?selected=${node === null}>${agentId === null ? '任意节点' : '沿用默认'}</option>
      ${node !== null && !controller.nodes.some((n) => nodeIdOf(n) === node) ? html`<option value=${node} selected>${node}</option>` : nothing}
      ${nodeOptions(controller, node)}
    </select>`;
  return html`
    <section class="card nodes__bindings" data-section="bindings">
      <header class="card__header"><h3>执行节点绑定</h3>
        <button type="button" class="btn" data-action="discard-bindings"
          ?disabled=${!controller.bindingsDirty() || controller.configSaving} @click=${() => void controller.discardBindings()}>放弃更改</button>
        <button type="button" class="btn btn--primary" data-action="save-bindings"
          ?disabled=${!controller.bindingsDirty() || controller.configSaving} @click=${() => void controller.saveBindings()}>保存</button></header>
      ${renderDangerCallout(controller.configError)}
      ${bindings === null ? nothing : html`
        <div class="field-row"><span>默认</span>${select(null, bindings.defaultNode)}</div>
        ${bindings.agents.map((agent) => html`<div class="field-row"><span class="mono">${agent.id}</span>${select(agent.id, agent.node)}</div>`)}`}
    </section>`;
}

function renderIssuedToken(controller: NodesController) {
  const issued = controller.issuedToken;
  if (!issued) return nothing;
  return html`<div class="modal-backdrop"><div class="modal nodes__issued-token" role="dialog" aria-modal="true" aria-label=${NEW_TOKEN_PROMPT}>
    <p class="modal__title">${NEW_TOKEN_PROMPT}</p>
    <p class="muted mono">${issued.deviceId} (${issued.role})</p>
    <input class="mono" readonly .value=${issued.token} @focus=${(event: Event) => (event.target as HTMLInputElement).select()} />
    <div class="modal__actions">
      <button type="button" class="btn" data-action="copy-token" @click=${() => void navigator.clipboard?.writeText(issued.token).catch(() => {})}>复制</button>
      <button type="button" class="btn btn--primary" data-action="close-token" @click=${() => controller.closeIssuedToken()}>关闭</button>
    </div>
  </div></div>`;
}

export function renderNodes(controller: NodesController) {
  const confirmation = controller.confirmation;
  return html`
    <div class="view view--nodes" data-view="nodes">
      ${renderNodeList(controller)}
      ${renderDevices(controller)}
      ${renderExecApprovals(controller.approvals, controller.nodes.map((node) => ({ id: nodeIdOf(node), label: text(node.displayName ?? node.name, nodeIdOf(node)) })))}
      ${renderBindings(controller)}
      ${confirmation ? renderConfirmation({
        id: 'nodes-confirm',
        title: confirmation.text,
        body: '',
        confirmLabel: '确定',
        cancelLabel: '取消',
        onConfirm: () => void controller.confirmPending(),
        onCancel: () => controller.cancelPending(),
      }) : nothing}
      ${renderIssuedToken(controller)}
    </div>`;
}
