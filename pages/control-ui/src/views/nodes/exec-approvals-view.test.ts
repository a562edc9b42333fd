// The exec approvals target menu shows the target whose file the editor
// holds, also once that node has left the node list or a switch was
// declined; Save writes to that target.
import { render } from 'lit';
import { describe, expect, it } from 'vitest';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { ExecApprovalsEditor, allowlistOf, withAllowlist } from './exec-approvals';
import { renderExecApprovals } from './exec-approvals-view';

const FILE = { agents: { '*': { allowlist: [{ pattern: 'git' }] } } };
const N1 = { id: 'n1', label: 'Build box' };

async function mount() {
  const page = fakeViewApp()
    .answer('exec.approvals.get', { hash: 'g', file: FILE })
    .answer('exec.approvals.node.get', { hash: 'n', file: FILE })
    .answer('exec.approvals.node.set', { ok: true, hash: 'n+' });
  const container = document.createElement('div');
  let nodes = [N1];
  const editor: ExecApprovalsEditor = new ExecApprovalsEditor({ ...page.app, requestUpdate: () => render(renderExecApprovals(editor, nodes), container) });
  const select = () => container.querySelector<HTMLSelectElement>('select[data-field="target"]')!;
  const shown = () => [select().value, select().selectedOptions[0]?.textContent?.trim()];
  const choose = async (value: string) => {
    select().value = value;
    select().dispatchEvent(new Event('change'));
    await Promise.resolve();
  };
  render(renderExecApprovals(editor, nodes), container);
  return { page, editor, container, shown, choose, setNodes: (next: typeof nodes) => { nodes = next; render(renderExecApprovals(editor, nodes), container); } };
}

describe('the exec approvals target menu', () => {
  it('keeps a node that left the node list as an option marked offline, and saves to it', async () => {
    const { page, editor, shown, choose, setNodes } = await mount();
    await choose('node:n1');
    await expect.poll(() => editor.draft).not.toBeNull();
    expect(shown()).toEqual(['node:n1', 'Build box']);

    setNodes([]);
    expect(shown()).toEqual(['node:n1', 'n1 (offline)']);
    editor.edit((file) => withAllowlist(file, '*', ['git', 'make']));
    await editor.save();
    expect(page.paramsOf('exec.approvals.node.set').map((p) => p.nodeId)).toEqual(['n1']);
    expect(page.paramsOf('exec.approvals.set')).toEqual([]);
  });

  it('shows the held target again after a switch is declined', async () => {
    const { editor, container, shown, choose } = await mount();
    await editor.load();
    editor.edit((file) => withAllowlist(file, '*', ['git', 'make']));
    await choose('node:n1');
    expect(container.querySelector('.approvals-discard')).not.toBeNull();
    (container.querySelector('.approvals-discard [data-action="cancel"]') as HTMLButtonElement).click();
    expect([editor.target, shown()]).toEqual([{ kind: 'gateway' }, ['', 'Gateway']]);
  });
});

describe('a pattern typed for an agent', () => {
  it('stays with that agent when a reload lists another agent in its place, and is added to its allowlist', async () => {
    const before = { agents: { '*': { allowlist: [] }, ops: { allowlist: [] } } };
    const after = { agents: { '*': { allowlist: [] }, build: { allowlist: [] }, ops: { allowlist: [] } } };
    const page = fakeViewApp().answer('exec.approvals.get', { hash: 'g', file: before });
    const container = document.createElement('div');
    const editor: ExecApprovalsEditor = new ExecApprovalsEditor({ ...page.app, requestUpdate: () => render(renderExecApprovals(editor, []), container) });
    await editor.load();
    const input = (agent: string) => container.querySelector<HTMLInputElement>(`[data-agent="${agent}"] input[name="pattern"]`)!;
    input('ops').value = 'make *';
    page.answer('exec.approvals.get', { hash: 'g2', file: after });
    await editor.reload();
    expect([input('build').value, input('ops').value]).toEqual(['', 'make *']);
    input('ops').form!.dispatchEvent(new Event('submit', { cancelable: true }));
    expect(allowlistOf(editor.draft!, 'ops')).toEqual(['make *']);
    expect(allowlistOf(editor.draft!, 'build')).toEqual([]);
  });
});

describe('removing one of two equal patterns', () => {
  it('takes out exactly the entry chosen, keeping its twin with its own members', async () => {
    const file = {
      agents: {
        '*': { allowlist: [{ pattern: '/bin/ls', lastUsedCommand: 'ls -la' }, { pattern: '/bin/ls', id: 'second' }, { pattern: 'git *' }] },
        ops: { allowlist: [{ pattern: '/bin/ls' }] },
      },
    };
    const page = fakeViewApp().answer('exec.approvals.get', { hash: 'g', file }).answer('exec.approvals.set', { ok: true, hash: 'g+' });
    const container = document.createElement('div');
    const editor: ExecApprovalsEditor = new ExecApprovalsEditor({ ...page.app, requestUpdate: () => render(renderExecApprovals(editor, []), container) });
    await editor.load();
    const removeButtons = () => [...container.querySelectorAll<HTMLButtonElement>('[data-agent="*"] [data-action="remove-pattern"]')];
    const cases = [
      { remove: 0, left: [{ pattern: '/bin/ls', id: 'second' }, { pattern: 'git *' }] },
      { remove: 1, left: [{ pattern: '/bin/ls', lastUsedCommand: 'ls -la' }, { pattern: 'git *' }] },
    ];
    for (const { remove, left } of cases) {
      await editor.load();
      expect(removeButtons()).toHaveLength(3);
      removeButtons()[remove].click();
      await editor.save();
      const saved = page.paramsOf('exec.approvals.set').at(-1)!.file as typeof file;
      expect(saved.agents['*'].allowlist).toEqual(left);
      expect(saved.agents.ops.allowlist).toEqual([{ pattern: '/bin/ls' }]);
    }
  });
});
