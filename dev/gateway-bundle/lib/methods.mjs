// The methods a connection may call after its hello, with stateful answers
// where the control UI reads back what it changed. A method the stand-in does
// not know answers INVALID_REQUEST "unknown method: <name>"; the control API
// can script any method's answer instead (protocol.mjs).

import { VERSION, isPlainObject } from './common.mjs';

export class MethodError extends Error {
  constructor(code, message, details) {
    super(message);
    this.code = code;
    this.details = details;
  }

  toFrameError() {
    return { code: this.code, message: this.message, ...(this.details ? { details: this.details } : {}) };
  }
}

const APPROVAL_DECISIONS = ['allow-once', 'allow-always', 'deny'];

function requireText(params, key) {
  const value = isPlainObject(params) ? params[key] : undefined;
  if (typeof value !== 'string' || value.trim() === '') {
    throw new MethodError('INVALID_REQUEST', `invalid params: "${key}" must be a non-empty text`);
  }
  return value.trim();
}

// `gateway` is the ProtocolServer: its presence, health, device store,
// pending approvals and broadcast.
export function createMethods(gateway) {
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

  const handlers = new Map(Object.entries({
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
  }));

  return {
    names: () => [...handlers.keys()],
    get: (name) => handlers.get(name),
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
