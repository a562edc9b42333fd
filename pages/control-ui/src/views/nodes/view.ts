// The nodes view: paired nodes, device pairing and role tokens, the exec
// approvals editor and the exec node bindings.
import { html, nothing } from 'lit';
import { t } from '../../i18n/i18n';
import { renderConfirmation } from '../../ui/confirmation';
import { focusTrap } from '../../ui/focus-trap';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { NEW_TOKEN_PROMPT, roleTokensOf, type NodesController } from './controller';
import { renderExecApprovals } from './exec-approvals-view';
import { stateOption } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorCells, rowErrorItem } from '../../ui/row-guard';

type Json = Record<string, unknown>;

const text = (value: unknown, fallback = '—') => (typeof value === 'string' && value !== '' ? value : fallback);
const nodeIdOf = (node: Json) => text(node.nodeId ?? node.id, '');

function renderNodeList(controller: NodesController) {
  return html`
    <section class="card nodes__list" data-section="nodes">
      <header class="card__header"><h3>${t('nodes.list.title')}</h3>
        <button type="button" class="btn" data-action="reload-nodes" ?disabled=${controller.loading}
          @click=${() => void controller.loadNodes({ quiet: false })}>${t('common.refresh')}</button></header>
      ${renderDangerCallout(controller.error)}
      ${controller.nodes.length === 0 ? renderEmptyState(t('nodes.list.empty')) : html`
        <table class="table"><thead><tr>
          <th>${t('nodes.list.node')}</th><th>${t('nodes.list.platform')}</th><th>${t('nodes.list.status')}</th><th>${t('nodes.list.capabilities')}</th>
        </tr></thead><tbody>
          ${keyedList(controller.nodes, nodeIdOf, (node) => html`<tr data-node=${nodeIdOf(node)}>
            <td><strong>${text(node.displayName ?? node.name, nodeIdOf(node))}</strong><div class="muted mono">${nodeIdOf(node)}</div></td>
            <td>${text(node.platform)}</td>
            <td>${t(node.connected === true ? 'nodes.list.connected' : 'nodes.list.offline')}</td>
            <td>${Array.isArray(node.commands) ? node.commands.join(', ') : text(undefined)}</td>
          </tr>`, rowErrorCells(4))}
        </tbody></table>`}
    </section>`;
}

function renderPending(controller: NodesController) {
  if (controller.pendingPairings.length === 0) return nothing;
  return html`<h4>${t('nodes.devices.requests')}</h4>
    <ul class="nodes__requests">${keyedList(controller.pendingPairings, (request) => text(request.requestId, ''), (request) => {
      const requestId = text(request.requestId, '');
      return html`<li data-request=${requestId}>
        <span><strong>${text(request.displayName, text(request.deviceId))}</strong>
          <span class="muted">${text(request.platform, '')} ${Array.isArray(request.roles) ? request.roles.join(', ') : ''}</span></span>
        <button type="button" class="btn btn--primary" data-action="approve" @click=${() => void controller.approvePairing(requestId)}>${t('nodes.devices.approve')}</button>
        <button type="button" class="btn" data-action="reject" @click=${() => controller.askRejectPairing(requestId)}>${t('nodes.devices.reject')}</button>
      </li>`;
    }, rowErrorItem)}</ul>`;
}

function renderPaired(controller: NodesController) {
  if (controller.pairedDevices.length === 0) return renderEmptyState(t('nodes.devices.noPaired'));
  return html`<h4>${t('nodes.devices.paired')}</h4>
    <table class="table"><thead><tr><th>${t('nodes.devices.device')}</th><th>${t('nodes.devices.roleTokens')}</th></tr></thead><tbody>
      ${keyedList(controller.pairedDevices, (device) => text(device.deviceId, ''), (device) => {
        const deviceId = text(device.deviceId, '');
        return html`<tr data-device=${deviceId}>
          <td><strong>${text(device.displayName, deviceId.slice(0, 12))}</strong><div class="muted mono">${deviceId}</div></td>
          <td>${roleTokensOf(device).map((token) => html`<div class="nodes__token" data-role=${token.role}>
            <span class="pill">${token.role}</span>
            <span class="muted">${token.revoked ? t('nodes.devices.revoked') : token.scopes.join(', ')}</span>
            <button type="button" class="btn" data-action="rotate"
              @click=${() => void controller.rotateToken(deviceId, token.role, token.scopes)}>${t('nodes.devices.rotate')}</button>
            <button type="button" class="btn" data-action="revoke" ?disabled=${token.revoked}
              @click=${() => controller.askRevokeToken(deviceId, token.role)}>${t('nodes.devices.revoke')}</button>
          </div>`)}</td>
        </tr>`;
      }, rowErrorCells(2))}
    </tbody></table>`;
}

function renderDevices(controller: NodesController) {
  return html`
    <section class="card nodes__devices" data-section="devices">
      <header class="card__header"><h3>${t('nodes.devices.title')}</h3>
        <button type="button" class="btn" data-action="reload-devices" ?disabled=${controller.devicesLoading}
          @click=${() => void controller.loadDevices({ quiet: false })}>${t('common.refresh')}</button></header>
      ${renderDangerCallout(controller.devicesError)}
      ${renderDangerCallout(controller.actionError)}
      ${renderPending(controller)}
      ${renderPaired(controller)}
    </section>`;
}

function nodeOptions(controller: NodesController, selected: string | null) {
  return controller.nodes.map((node) => stateOption(nodeIdOf(node), text(node.displayName ?? node.name, nodeIdOf(node)), nodeIdOf(node) === selected));
}

function renderBindings(controller: NodesController) {
  const bindings = controller.bindings();
  const select = (agentId: string | null, node: string | null) => html`<select data-binding=${agentId ?? '*'}
    @change=${(event: Event) => {
      const value = (event.target as HTMLSelectElement).value;
      controller.setExecBinding(agentId, value === '' ? null : value);
    }}>
      ${stateOption('', t(agentId === null ? 'nodes.bindings.anyNode' : 'nodes.bindings.useDefault'), node === null)}
      ${node !== null && !controller.nodes.some((n) => nodeIdOf(n) === node) ? stateOption(node, node, true) : nothing}
      ${nodeOptions(controller, node)}
    </select>`;
  return html`
    <section class="card nodes__bindings" data-section="bindings">
      <header class="card__header"><h3>${t('nodes.bindings.title')}</h3>
        <button type="button" class="btn" data-action="discard-bindings"
          ?disabled=${!controller.bindingsDirty() || controller.configSaving} @click=${() => void controller.discardBindings()}>${t('common.discardChanges')}</button>
        <button type="button" class="btn btn--primary" data-action="save-bindings"
          ?disabled=${!controller.bindingsDirty() || controller.configSaving} @click=${() => void controller.saveBindings()}>${t('common.save')}</button></header>
      ${renderDangerCallout(controller.configError)}
      ${bindings === null ? nothing : html`
        <div class="field-row"><span>${t('nodes.bindings.defaultNode')}</span>${select(null, bindings.defaultNode)}</div>
        ${keyedList(bindings.agents, (agent) => agent.id, (agent) => html`<div class="field-row"><span class="mono">${agent.id}</span>${select(agent.id, agent.node)}</div>`)}`}
    </section>`;
}

function renderIssuedToken(controller: NodesController) {
  const issued = controller.issuedToken;
  if (!issued) return nothing;
  return html`<div class="modal-backdrop"><div class="modal nodes__issued-token" role="dialog" aria-modal="true" aria-label=${NEW_TOKEN_PROMPT}
    ${focusTrap({ initialFocus: '[data-action="copy-token"]', onEscape: () => controller.closeIssuedToken() })}>
    <p class="modal__title">${NEW_TOKEN_PROMPT}</p>
    <p class="muted mono">${issued.deviceId} (${issued.role})</p>
    <input class="mono" readonly .value=${issued.token} @focus=${(event: Event) => (event.target as HTMLInputElement).select()} />
    <div class="modal__actions">
      <button type="button" class="btn" data-action="copy-token" @click=${() => void navigator.clipboard?.writeText(issued.token).catch(() => {})}>${t('common.copy')}</button>
      <button type="button" class="btn btn--primary" data-action="close-token" @click=${() => controller.closeIssuedToken()}>${t('common.close')}</button>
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
        confirmLabel: t('common.confirm'),
        cancelLabel: t('common.cancel'),
        onConfirm: () => void controller.confirmPending(),
        onCancel: () => controller.cancelPending(),
      }) : nothing}
      ${renderIssuedToken(controller)}
    </div>`;
}
