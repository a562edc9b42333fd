// The nodes view: nodes, pairing and role tokens with their questions (quoted
// as they are), a rotated token shown once, the exec approvals of the
// gateway and of a node not yet chosen, and the exec node bindings.
import { fakeViewApp, gatewayError } from '../fake-view-app';
import { CONFIG_HASH_MISSING, NEW_TOKEN_PROMPT, NodesController, REJECT_PAIRING_QUESTION, revokeQuestion } from '../../../../src/views/nodes/controller';
import { EXEC_APPROVALS_NODE_TO_LOAD } from '../../../../src/views/nodes/exec-approvals';
import { ASK, SECURITY } from '../../../../src/views/nodes/exec-approvals-view';
import { renderNodes } from '../../../../src/views/nodes/view';
import type { ViewTextCase } from './cases';

const NODES = { nodes: [{ nodeId: 'build-01', displayName: 'Build box', platform: 'linux', connected: true, commands: ['system.run'] }, { nodeId: 'phone-2' }] };
const PAIRING = {
  pending: [{ requestId: 'req-1', deviceId: 'phone-1', displayName: 'phone', platform: 'ios', roles: ['operator'] }],
  paired: [{ deviceId: 'desk-1', displayName: 'desk', tokens: [{ role: 'operator', scopes: ['operator.read'] }, { role: 'node', scopes: [], revokedAtMs: 5 }] }],
};
const APPROVALS = {
  hash: 'a1', path: '/home/me/.brimvale/exec-approvals.json',
  file: { defaults: { security: 'allowlist', ask: 'on-miss' }, agents: { '*': { allowlist: [{ pattern: '/usr/bin/git' }] }, ops: { allowlist: [{ pattern: 'npm run *' }] } } },
};
const CONFIG = { hash: 'c1', config: { tools: { exec: { node: 'gone-node' } }, agents: { list: [{ id: 'ops', tools: { exec: { node: 'build-01' } } }, { id: 'main' }] } } };
const ROTATED = { role: 'operator', token: 'tok-rotated-0123456789' };
const DATA = [NODES, PAIRING, APPROVALS, CONFIG, ROTATED, 'desk-1 (operator)', SECURITY, ASK];

function nodesPage() {
  const page = fakeViewApp()
    .answer('node.list', NODES).answer('device.pair.list', PAIRING).answer('exec.approvals.get', APPROVALS)
    .answer('config.get', CONFIG).answer('device.token.rotate', ROTATED);
  const controller = new NodesController(page.app, { storage: () => null, nowMs: () => 0 });
  return { page, controller };
}

export const NODES_CASES: ViewTextCase[] = [
  {
    name: 'nodes: nodes, pairing, role tokens, approvals checking a command, bindings being edited, a rotated token',
    build: async () => {
      const { controller } = nodesPage();
      await controller.load();
      controller.approvals.setCheckCommand('/usr/bin/git status');
      controller.setExecBinding('main', 'phone-2');
      await controller.rotateToken('desk-1', 'operator', ['operator.read']);
      const nomatch = nodesPage();
      await nomatch.controller.load();
      nomatch.controller.approvals.setCheckCommand('rm -rf /');
      return { render: () => [renderNodes(controller), renderNodes(nomatch.controller)], data: [...DATA, 'rm -rf /'] };
    },
    quoted: [NEW_TOKEN_PROMPT],
  },
  {
    name: 'nodes: the reject and revoke questions, failures of every part, a node not yet chosen',
    build: async () => {
      const rejecting = nodesPage();
      await rejecting.controller.load();
      rejecting.controller.askRejectPairing('req-1');
      const { page, controller } = nodesPage();
      page.fail('node.list', gatewayError('UNAVAILABLE', 'nodes unavailable')).fail('device.pair.list', gatewayError('UNAVAILABLE', 'pairing unavailable'))
        .answer('config.get', { config: {} });
      await controller.load();
      controller.setExecBinding(null, 'build-01');
      await controller.saveBindings();
      controller.askRevokeToken('desk-1', 'operator');
      controller.approvals.setTarget({ kind: 'node', nodeId: null });
      await controller.approvals.load();
      return {
        render: () => [renderNodes(rejecting.controller), renderNodes(controller)],
        data: [...DATA, 'nodes unavailable', 'pairing unavailable'],
      };
    },
    quoted: [REJECT_PAIRING_QUESTION, revokeQuestion('desk-1', 'operator'), CONFIG_HASH_MISSING, EXEC_APPROVALS_NODE_TO_LOAD],
  },
];
