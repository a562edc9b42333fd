// Nodes, device pairing, role tokens and exec approvals. Devices that really
// connected keep their tokens in the data file (device-auth.mjs), so a
// rotated token is the one the next connection must present; a fixture may
// add pairing requests, nodes and devices that exist only here. Exec
// approvals are files with a hash: a save names the hash it was loaded
// with, and a file changed meanwhile is refused.

import { createHash, randomBytes } from 'node:crypto';
import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const STALE_HASH = 'exec approvals changed since last load; reload and try again';

const DEFAULT_NODES = [
  { nodeId: 'node-build-01', displayName: 'build-01', platform: 'linux', connected: true, commands: ['system.run', 'system.which'], caps: ['exec'] },
  { nodeId: 'node-mac-02', displayName: 'studio-mac', platform: 'darwin', connected: false, commands: ['system.run', 'canvas.snapshot'], caps: ['exec', 'canvas'] },
];

const DEFAULT_APPROVALS = {
  version: 1,
  defaults: { security: 'allowlist', ask: 'on-miss' },
  agents: { '*': { allowlist: [{ pattern: '/usr/bin/git' }, { pattern: 'npm run *' }] } },
};

const hashOf = (file) => createHash('sha256').update(JSON.stringify(file)).digest('hex');

function approvalsRecord(path, file) {
  return { path, file: structuredClone(file), hash: hashOf(file) };
}

export function createNodesMethods(gateway) {
  let nodes = structuredClone(DEFAULT_NODES);
  let pending = [];
  // Devices that exist only in the fixture, with their tokens in memory.
  let extraDevices = [];
  let gatewayApprovals = approvalsRecord('~/.brimvalecn/exec-approvals.json', DEFAULT_APPROVALS);
  const nodeApprovals = new Map();

  const findNode = (params) => {
    const nodeId = requireText(params, 'nodeId');
    if (!nodes.some((n) => n.nodeId === nodeId)) throw invalidRequest(`unknown node: ${nodeId}`);
    if (!nodeApprovals.has(nodeId)) nodeApprovals.set(nodeId, approvalsRecord(`node:${nodeId}/exec-approvals.json`, { version: 1, agents: {} }));
    return nodeId;
  };

  const answerOf = (record) => ({ path: record.path, exists: true, hash: record.hash, file: structuredClone(record.file) });

  // Replaces the record's file when the caller loaded the current one.
  const save = (record, params) => {
    if (!isPlainObject(params?.file)) throw invalidRequest('invalid params: "file" must be an object');
    const baseHash = typeof params.baseHash === 'string' ? params.baseHash : '';
    if (baseHash === '') throw invalidRequest('exec approvals base hash required; reload and try again');
    if (baseHash !== record.hash) throw invalidRequest(STALE_HASH);
    return approvalsRecord(record.path, params.file);
  };

  const resolvePairing = (params, decision) => {
    const requestId = requireText(params, 'requestId');
    const request = pending.find((r) => r.requestId === requestId);
    if (!request) throw invalidRequest(`unknown requestId: ${requestId}`);
    pending = pending.filter((r) => r !== request);
    if (decision === 'approved') {
      extraDevices.push({
        deviceId: request.deviceId,
        displayName: request.displayName,
        platform: request.platform,
        createdAtMs: Date.now(),
        tokens: (request.roles ?? ['operator']).map((role) => ({ role, scopes: request.scopes ?? [], token: randomBytes(24).toString('base64url'), createdAtMs: Date.now() })),
      });
    }
    gateway.broadcast('device.pair.resolved', { requestId, deviceId: request.deviceId, decision, ts: Date.now() });
    return { requestId, decision };
  };

  const extraToken = (deviceId, role) => {
    const device = extraDevices.find((d) => d.deviceId === deviceId);
    return { device, token: device?.tokens.find((t) => t.role === role) };
  };

  return {
    handlers: {
      'node.list': () => ({ ts: Date.now(), nodes: structuredClone(nodes) }),
      'device.pair.list': () => ({
        pending: structuredClone(pending),
        paired: [
          ...gateway.devices.summaries(),
          ...extraDevices.map(({ tokens, ...device }) => ({ ...device, tokens: tokens.map(({ token: _secret, ...summary }) => summary) })),
        ],
      }),
      'device.pair.approve': (params) => resolvePairing(params, 'approved'),
      'device.pair.reject': (params) => resolvePairing(params, 'rejected'),
      'device.token.rotate': (params) => {
        const deviceId = requireText(params, 'deviceId');
        const role = requireText(params, 'role');
        const scopes = Array.isArray(params.scopes) ? params.scopes.filter((s) => typeof s === 'string') : [];
        if (gateway.devices.has(deviceId)) {
          const issued = gateway.devices.issue({ id: deviceId }, role, scopes, { rotate: true });
          return { deviceId, role, token: issued.token, scopes: issued.scopes, rotatedAtMs: issued.issuedAtMs };
        }
        const { device, token } = extraToken(deviceId, role);
        if (!device) throw invalidRequest(`unknown deviceId: ${deviceId}`);
        const record = { role, scopes, token: randomBytes(24).toString('base64url'), createdAtMs: Date.now() };
        device.tokens = [...device.tokens.filter((t) => t !== token), record];
        return { deviceId, role, token: record.token, scopes, rotatedAtMs: record.createdAtMs };
      },
      'device.token.revoke': (params) => {
        const deviceId = requireText(params, 'deviceId');
        const role = requireText(params, 'role');
        if (gateway.devices.has(deviceId)) {
          if (!gateway.devices.revoke(deviceId, role)) throw invalidRequest(`no ${role} token for ${deviceId}`);
          return { deviceId, role, revokedAtMs: Date.now() };
        }
        const { token } = extraToken(deviceId, role);
        if (!token || token.revokedAtMs) throw invalidRequest(`no ${role} token for ${deviceId}`);
        delete token.token;
        token.revokedAtMs = Date.now();
        return { deviceId, role, revokedAtMs: token.revokedAtMs };
      },
      'exec.approvals.get': () => answerOf(gatewayApprovals),
      'exec.approvals.set': (params) => {
        gatewayApprovals = save(gatewayApprovals, params);
        return answerOf(gatewayApprovals);
      },
      'exec.approvals.node.get': (params) => answerOf(nodeApprovals.get(findNode(params))),
      'exec.approvals.node.set': (params) => {
        const nodeId = findNode(params);
        nodeApprovals.set(nodeId, save(nodeApprovals.get(nodeId), params));
        return answerOf(nodeApprovals.get(nodeId));
      },
    },
    // POST /fixtures/nodes: {nodes?, pending?, devices?, approvals?, nodeApprovals?: {nodeId: file}}.
    // A device is {deviceId, displayName?, tokens: [{role, scopes}]}.
    seed(fixture) {
      const body = requireFixture(fixture);
      if (Array.isArray(body.nodes)) nodes = structuredClone(body.nodes);
      if (Array.isArray(body.pending)) pending = structuredClone(body.pending);
      if (Array.isArray(body.devices)) {
        extraDevices = body.devices.map((d) => ({
          ...structuredClone(d),
          tokens: (Array.isArray(d.tokens) ? d.tokens : []).map((t) => ({ ...t, token: randomBytes(24).toString('base64url') })),
        }));
      }
      if (isPlainObject(body.approvals)) gatewayApprovals = approvalsRecord(gatewayApprovals.path, body.approvals);
      if (isPlainObject(body.nodeApprovals)) {
        nodeApprovals.clear();
        for (const [nodeId, file] of Object.entries(body.nodeApprovals)) nodeApprovals.set(nodeId, approvalsRecord(`node:${nodeId}/exec-approvals.json`, file));
      }
    },
    // A pairing request announced through the control API is listed until resolved.
    observeEvent(event, payload) {
      if (event === 'device.pair.requested' && isPlainObject(payload) && typeof payload.requestId === 'string'
        && !pending.some((r) => r.requestId === payload.requestId)) pending.push(structuredClone(payload));
    },
  };
}
