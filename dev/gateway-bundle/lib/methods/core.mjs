// The methods every page needs whatever its tab and no view answers: health,
// the sessions subscription and the approvals. The views' own methods live
// beside this file, one module a view.

import { isPlainObject } from '../common.mjs';
import { MethodError, requireText } from './method-error.mjs';

const APPROVAL_DECISIONS = ['allow-once', 'allow-always', 'deny'];

// `gateway` is the ProtocolServer: its health, pending approvals and
// broadcast.
export function createCoreMethods(gateway) {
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
      'sessions.subscribe': () => ({ subscribed: true }),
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
