import { describe, expect, it } from 'vitest';
import { fakeViewApp, gatewayError, missingScopeError } from '../fake-view-app';
import { AgentsController, type AgentPanel } from './controller';

function setUp(list: unknown = { defaultId: 'ops', mainKey: 'main', agents: [{ id: 'main' }, { id: 'ops' }] }) {
  const client = fakeViewApp()
    .answer('agents.list', list)
    .answer('config.get', { hash: 'h', config: {} })
    .respond('agent.identity.get', (p: Record<string, unknown>) => ({ agentId: p.agentId, name: `name-${String(p.agentId)}` }))
    .respond('agents.files.list', (p: Record<string, unknown>) => ({ agentId: p.agentId, files: [{ name: 'SOUL.md' }] }))
    .respond('agents.files.get', (p: Record<string, unknown>) => ({ file: { name: p.name, content: '# old' } }))
    .answer('agents.files.set', { ok: true })
    .answer('tools.catalog', { tools: [] }).answer('tools.effective', { tools: [] })
    .answer('skills.status', { skills: [] })
    .answer('channels.status', { channels: {} })
    .answer('cron.status', { enabled: true }).answer('cron.list', { jobs: [{ id: 'j1', agentId: 'ops' }, { id: 'j2', agentId: 'main' }, { id: 'j3' }] });
  const host = { ...client.app, sessionKey: 'agent:main:main' };
  return { client, controller: new AgentsController(host) };
}

describe('AgentsController.load', () => {
  it('loads list and configuration, every identity, then the selected agent\'s panel', async () => {
    const { client, controller } = setUp();
    controller.panel = 'files';
    await controller.load();
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([
      ['agents.list', {}],
      ['config.get', {}],
      ['agent.identity.get', { agentId: 'main' }],
      ['agent.identity.get', { agentId: 'ops' }],
      ['agents.files.list', { agentId: 'ops' }],
    ]);
    expect([controller.selectedId, controller.identities.get('ops')?.name]).toEqual(['ops', 'name-ops']);
  });

  it.each<[AgentPanel, [string, Record<string, unknown>][]]>([
    ['overview', []],
    ['files', [['agents.files.list', { agentId: 'main' }]]],
    ['tools', [['tools.catalog', { agentId: 'main', includePlugins: true }], ['tools.effective', { agentId: 'main', sessionKey: 'agent:main:main' }]]],
    ['skills', [['skills.status', { agentId: 'main' }]]],
    ['channels', [['channels.status', { probe: false, timeoutMs: 8000 }]]],
    ['cron', [['cron.status', {}], ['cron.list', {}]]],
  ])('choosing an agent loads its identity and the %s panel', async (panel, expected) => {
    const { client, controller } = setUp();
    await controller.load();
    controller.panel = panel;
    client.requests.length = 0;
    await controller.selectAgent('main');
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([['agent.identity.get', { agentId: 'main' }], ...expected]);
  });

  it('the scheduler panel keeps the agent\'s jobs and those of no agent', async () => {
    const { controller } = setUp();
    await controller.load();
    await controller.selectPanel('cron');
    expect((controller.panelData?.jobs as { id: string }[]).map((j) => j.id)).toEqual(['j1', 'j3']);
  });

  it('a missing scope clears the view and names the agent list', async () => {
    const { client, controller } = setUp();
    await controller.load();
    client.fail('agents.list', missingScopeError());
    await controller.load();
    expect([controller.list, controller.identities.size, controller.error]).toEqual([
      null, 0, 'This connection is missing operator.read, so agent list cannot be loaded yet.',
    ]);
  });

  it('a panel answer for an agent left meanwhile is dropped', async () => {
    const { client, controller } = setUp();
    await controller.load();
    let release!: (answer: unknown) => void;
    const slowAnswer = new Promise((resolve) => { release = resolve; });
    client.respond('agents.files.list', (p: Record<string, unknown>) => (p.agentId === 'main' ? slowAnswer : { files: [{ name: 'ops.md' }] }));
    await controller.selectPanel('files');
    const slow = controller.selectAgent('main');
    await controller.selectAgent('ops');
    release({ files: [{ name: 'main.md' }] });
    await slow;
    expect(controller.panelData).toEqual({ files: [{ name: 'ops.md' }] });
  });
});

describe('AgentsController files', () => {
  it('opens, edits and saves a core file, then reloads the file list', async () => {
    const { client, controller } = setUp();
    controller.panel = 'files';
    await controller.load();
    await controller.openFile('SOUL.md');
    expect(controller.file).toMatchObject({ agentId: 'ops', name: 'SOUL.md', saved: '# old', draft: '# old', loaded: true });
    controller.editFile('# new');
    expect(controller.fileDirty()).toBe(true);
    client.requests.length = 0;
    await controller.saveFile();
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([
      ['agents.files.set', { agentId: 'ops', name: 'SOUL.md', content: '# new' }],
      ['agents.files.list', { agentId: 'ops' }],
    ]);
    expect(controller.fileDirty()).toBe(false);
  });

  it('nothing can be typed or saved before the file has arrived', async () => {
    const { client, controller } = setUp();
    await controller.load();
    const held = client.defer('agents.files.get');
    const opening = controller.openFile('SOUL.md');
    controller.editFile('typed too early');
    await controller.saveFile();
    held.resolve({ file: { name: 'SOUL.md', content: '# old' } });
    await opening;
    expect(controller.file).toMatchObject({ draft: '# old', loaded: true });
    expect(client.paramsOf('agents.files.set')).toEqual([]);
  });

  it('a refused save keeps the draft and shows the text', async () => {
    const { client, controller } = setUp();
    await controller.load();
    await controller.openFile('SOUL.md');
    controller.editFile('# new');
    client.fail('agents.files.set', gatewayError('INVALID_REQUEST', 'file too large'));
    await controller.saveFile();
    expect(controller.file).toMatchObject({ draft: '# new', saved: '# old', error: 'file too large', saving: false });
  });
});
