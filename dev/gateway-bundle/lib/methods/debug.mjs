// The debug view's snapshots: the status with a security audit, and the last
// heartbeat, both replaceable by a fixture.

import { VERSION, isPlainObject } from '../common.mjs';
import { requireFixture } from './method-error.mjs';

const DEFAULT_AUDIT = {
  summary: { critical: 0, warn: 1, info: 2 },
  findings: [
    { checkId: 'gateway.bind', severity: 'info', title: 'Gateway bound to loopback' },
    { checkId: 'auth.token', severity: 'info', title: 'Token authentication enabled' },
    { checkId: 'exec.security', severity: 'warn', title: 'Exec approvals allow full access for one agent' },
  ],
};

export function createDebugMethods(gateway) {
  let securityAudit = DEFAULT_AUDIT;
  let heartbeat = { ts: Date.now(), status: 'ok-token', to: 'agent:main:main', durationMs: 812 };

  return {
    handlers: {
      status: () => ({ version: VERSION, uptimeMs: Date.now() - gateway.startedAtMs, securityAudit }),
      'last-heartbeat': () => heartbeat,
    },
    // POST /fixtures/debug: {securityAudit?, heartbeat?}
    seed(fixture) {
      const body = requireFixture(fixture);
      if (body.securityAudit !== undefined) securityAudit = isPlainObject(body.securityAudit) ? body.securityAudit : null;
      if (body.heartbeat !== undefined) heartbeat = body.heartbeat;
    },
  };
}
