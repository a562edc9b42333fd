import { describe, expect, it } from 'vitest';
import { fakeViewApp, gatewayError } from '../fake-view-app';
import { ExecApprovalsEditor, allowlistOf, withAllowlist, type ExecApprovalsTarget } from './exec-approvals';

const FILE = { version: 1, agents: { '*': { allowlist: [{ pattern: '/usr/bin/git', lastUsedAt: 5 }] } } };

function editor(answer: unknown = { path: '/x/exec-approvals.json', hash: 'h1', file: FILE }) {
  const client = fakeViewApp()
    .answer('exec.approvals.get', answer).answer('exec.approvals.node.get', answer)
    .answer('exec.approvals.set', { ok: true }).answer('exec.approvals.node.set', { ok: true });
  return { client, editor: new ExecApprovalsEditor(client.app) };
}

describe('ExecApprovalsEditor', () => {
  it.each<[string, ExecApprovalsTarget, string, Record<string, unknown>, string, Record<string, unknown>]>([
    ['the gateway', { kind: 'gateway' }, 'exec.approvals.get', {}, 'exec.approvals.set', {}],
    ['a node', { kind: 'node', nodeId: 'n1' }, 'exec.approvals.node.get', { nodeId: 'n1' }, 'exec.approvals.node.set', { nodeId: 'n1' }],
  ])('loads and saves for %s with the loaded hash', async (_name, target, getMethod, getParams, setMethod, setExtra) => {
    const { client, editor: e } = editor();
    e.setTarget(target);
    await e.load();
    e.edit((file) => withAllowlist(file, '*', ['/usr/bin/git', 'npm run *']));
    expect(e.dirty).toBe(true);
    await e.save();
    const expectedFile = { version: 1, agents: { '*': { allowlist: [{ pattern: '/usr/bin/git', lastUsedAt: 5 }, { pattern: 'npm run *' }] } } };
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([
      [getMethod, getParams],
      [setMethod, { file: expectedFile, baseHash: 'h1', ...setExtra }],
      [getMethod, getParams],
    ]);
    expect([e.dirty, e.error]).toEqual([false, null]);
  });

  it.each<[string, ExecApprovalsTarget, unknown, 'load' | 'save', string]>([
    ['no node chosen to load', { kind: 'node', nodeId: null }, undefined, 'load', '请先选择一个节点再加载执行审批。'],
    ['no node chosen to save', { kind: 'node', nodeId: null }, undefined, 'save', '请先选择一个节点再保存执行审批。'],
    ['no hash', { kind: 'gateway' }, { file: FILE }, 'save', '执行审批哈希缺失；请重新加载后重试。'],
  ])('%s: shows its text and sends nothing', async (_name, target, answer, step, text) => {
    const { client, editor: e } = editor(answer);
    if (target.kind === 'gateway') await e.load();
    else e.draft = FILE;
    e.target = target;
    const before = client.requests.length;
    await (step === 'load' ? e.load() : e.save());
    expect(e.error).toBe(text);
    expect(client.requests.length).toBe(before);
  });

  it('a refused save keeps the working copy and shows the gateway\'s text', async () => {
    const { client, editor: e } = editor();
    await e.load();
    client.fail('exec.approvals.set', gatewayError('INVALID_REQUEST', 'exec approvals changed since last load'));
    e.edit((file) => withAllowlist(file, '*', []));
    await e.save();
    expect([e.error, e.dirty, allowlistOf(e.draft!, '*')]).toEqual(['exec approvals changed since last load', true, []]);
  });

  it('an answer for a target left meanwhile is dropped', async () => {
    const client = fakeViewApp();
    const held = client.defer('exec.approvals.get');
    const e = new ExecApprovalsEditor(client.app);
    const load = e.load();
    e.setTarget({ kind: 'node', nodeId: 'n1' });
    held.resolve({ hash: 'old', file: FILE });
    await load;
    expect([e.loaded, e.draft]).toEqual([null, null]);
  });
});

describe('ExecApprovalsEditor.checkResult', () => {
  it.each([
    ['/USR/BIN/git status', '/usr/bin/*'],
    ['npm run build', 'NPM run *'],
    ['/usr/local/bin/rg', null],
    ['', null],
  ])('%j', async (command, expected) => {
    const { editor: e } = editor({ hash: 'h', file: { agents: { '*': { allowlist: [{ pattern: '/usr/bin/*' }] }, ops: { allowlist: [{ pattern: 'NPM run *' }] } } } });
    await e.load();
    e.setCheckCommand(command);
    expect(e.checkResult()).toBe(expected);
  });
});
