import { describe, expect, it } from 'vitest';
import { fakeViewApp, gatewayError } from '../../../test/support/views/fake-view-app';
import { ExecApprovalsEditor, allowlistOf, withAllowlist, withDefaults, type ExecApprovalsFile, type ExecApprovalsTarget } from './exec-approvals';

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

  it('a node chosen while another file loads: the earlier answer is dropped and the chosen node loaded when it ends', async () => {
    const client = fakeViewApp().answer('exec.approvals.node.get', { hash: 'n2-hash', file: FILE });
    const held = client.defer('exec.approvals.get');
    const e = new ExecApprovalsEditor(client.app);
    const load = e.load();
    e.setTarget({ kind: 'node', nodeId: 'n1' });
    void e.load();
    e.setTarget({ kind: 'node', nodeId: 'n2' });
    void e.load();
    held.resolve({ hash: 'old', file: { version: 1 } });
    await load;
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([['exec.approvals.get', {}], ['exec.approvals.node.get', { nodeId: 'n2' }]]);
    expect([e.loaded?.hash, e.draft, e.error, e.loading]).toEqual(['n2-hash', FILE, null, false]);
  });

  it('a refresh keeps unsaved edits and the hash they started from; a discard takes the file as it is now', async () => {
    const file = { hash: 'h1', file: FILE as unknown };
    const { client, editor: e } = editor();
    client.respond('exec.approvals.get', () => ({ ...file }));
    await e.load();
    e.edit((f) => withAllowlist(f, '*', ['mine']));
    file.hash = 'h2';
    file.file = { version: 1, agents: {} };
    await e.load();
    expect([e.dirty, e.loaded?.hash, allowlistOf(e.draft!, '*')]).toEqual([true, 'h1', ['mine']]);
    await e.save();
    expect(client.paramsOf('exec.approvals.set')[0]?.baseHash).toBe('h1');
    client.fail('exec.approvals.set', gatewayError('INVALID_REQUEST', 'exec approvals changed since last load'));
    e.edit((f) => withAllowlist(f, '*', ['mine', 'again']));
    await e.save();
    expect([e.error, e.dirty]).toEqual(['exec approvals changed since last load', true]);
    await e.discard();
    expect([e.dirty, e.loaded?.hash, e.draft]).toEqual([false, 'h2', { version: 1, agents: {} }]);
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

describe('the defaults', () => {
  it.each<[string, ExecApprovalsFile, { security?: string; ask?: string }, ExecApprovalsFile]>([
    ['a choice sets the member', { version: 1 }, { security: 'allowlist' }, { version: 1, defaults: { security: 'allowlist' } }],
    ['"—" removes the member, the other stays', { defaults: { security: 'full', ask: 'always' } }, { ask: '' }, { defaults: { security: 'full' } }],
    ['"—" for the last member removes the defaults', { version: 1, defaults: { ask: 'on-miss' } }, { ask: '' }, { version: 1 }],
    ['members the editor does not know stay', { defaults: { ask: 'off', autoAllowSkills: true } }, { ask: '' }, { defaults: { autoAllowSkills: true } }],
  ])('%s', (_name, file, change, expected) => {
    expect(withDefaults(file, change)).toEqual(expected);
  });
});
