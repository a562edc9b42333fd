// The methods every page needs whatever its tab: health, status, presence,
// approvals, and the session, agent, model and node lists the shell asks for
// after its hello. The views' own methods live beside this file, one module
// a view.

import { VERSION, isPlainObject } from '../common.mjs';
import { MethodError, requireText } from './method-error.mjs';

const APPROVAL_DECISIONS = ['allow-once', 'allow-always', 'deny'];

// `gateway` is the ProtocolServer: its presence, health, device store,
// pending approvals and broadcast.
export function createCoreMethods(gateway) {
  const sessions = [{ key: 'agent:main:main', kind: 'direct', updatedAt: Date.now(), label: 'main' }];

  // An approval is resolved once, by any operator; the others learn of it
  // through the "resolved" event.
  const resolveApproval = (kind) => (params) => {
    const id = requireText(params, 'id');
    const decision = requireText(params, 'decision');
    if (!APPROVAL_DECISIONS.includes(decision)) throw new MethodError('INVALID_REQUEST', `invalid decision: ${decision}`);
    const pending = gateway.approvals.get(id);
    if (!pending || pending.kind !== kind) throw new MethodError('INVALID_REQUEST', `unknown approval id: ${id}`);
    gateway.approvals.delete(id);
    gateway.broadcast(`${kind}.approval.resolved`, { id, decision, ts: Date.now() });
    return { ok: true };
  };

  return {
    handlers: {
      health: () => gateway.health(),
      status: () => ({ version: VERSION, uptimeMs: Date.now() - gateway.startedAtMs, sessions: { count: sessions.length } }),
      'system-presence': () => gateway.presence(),
      'last-heartbeat': () => null,
      'sessions.subscribe': () => ({ subscribed: true }),
      'sessions.list': () => ({ ts: Date.now(), count: sessions.length, sessions }),
      'agents.list': () => ({ defaultId: 'main', mainKey: 'main', scope: 'per-sender', agents: [{ id: 'main', name: 'main' }] }),
      'agent.identity.get': (params) => ({ agentId: isPlainObject(params) && typeof params.agentId === 'string' ? params.agentId : 'main', name: '助手', avatar: null }),
      'models.list': () => ({ models: [] }),
      'node.list': () => ({ ts: Date.now(), nodes: [] }),
      'device.pair.list': () => ({
        pending: [],
        paired: gateway.devices.list().map((d) => ({ deviceId: d.deviceId, publicKey: d.publicKey, roles: d.roles, createdAtMs: d.pairedAtMs })),
      }),
      'exec.approval.resolve': resolveApproval('exec'),
      'plugin.approval.resolve': resolveApproval('plugin'),
    },
    // Approvals come in as events from the control API; the stand-in keeps
    // them until they are resolved (here or by a "resolved" event).
    observeEvent(event, payload) {
      const match = /^(exec|plugin)\.approval\.(requested|resolved)$/.exec(event);
      if (!match || !isPlainObject(payload) || typeof payload.id !== 'string') return;
      if (match[2] === 'requested') gateway.approvals.set(payload.id, { kind: match[1], id: payload.id, payload });
      else gateway.approvals.delete(payload.id);
    },
  };
}
