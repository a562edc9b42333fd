import { render } from 'lit';
import { describe, expect, it } from 'vitest';
import { fakeViewApp, gatewayError, missingScopeError } from '../../../test/support/views/fake-view-app';
import { CONFIG_HASH_MISSING, maskLeftText } from '../config/config-draft';
import { AgentsController, type AgentPanel } from './controller';
import { renderAgents } from './view';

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

  it('the list alone, still in flight after a hello, does not keep the tab\'s load from running', async () => {
    const { client, controller } = setUp();
    const held = client.defer('agents.list');
    const listOnly = controller.loadList();
    client.answer('agents.list', { defaultId: 'ops', agents: [{ id: 'main' }, { id: 'ops' }] });
    expect(await controller.load()).toBe(true);
    expect(client.paramsOf('config.get')).toHaveLength(1);
    expect(client.paramsOf('agent.identity.get')).toEqual([{ agentId: 'main' }, { agentId: 'ops' }]);
    held.resolve({ defaultId: 'ops', agents: [{ id: 'main' }, { id: 'ops' }] });
    await listOnly;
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

  // The editor is a textarea: it shows and gives back every line end as "\n".
  it.each([
    ['Windows line ends are kept', '# old\r\nline\r\n', '# new\nline\n', '# new\r\nline\r\n'],
    ['Unix line ends stay', '# old\nline\n', '# new\nline\n', '# new\nline\n'],
    ['a mixed file takes the line end most of its lines have', 'a\r\nb\r\nc\n', 'a\nb\nc\nd', 'a\r\nb\r\nc\r\nd'],
  ])('saves a core file with its own line ends: %s', async (_name, stored, typed, sent) => {
    const { client, controller } = setUp();
    client.respond('agents.files.get', (p: Record<string, unknown>) => ({ file: { name: p.name, content: stored } }));
    await controller.load();
    await controller.openFile('SOUL.md');
    // Opening a file is no edit of it.
    controller.editFile(stored.replace(/\r\n/g, '\n'));
    expect(controller.fileDirty()).toBe(false);
    controller.editFile(typed);
    await controller.saveFile();
    expect(client.paramsOf('agents.files.set')).toEqual([{ agentId: 'ops', name: 'SOUL.md', content: sent }]);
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

  it('keeps what is typed after the file arrived when it was opened twice and the second answer comes late', async () => {
    const { client, controller } = setUp();
    await controller.load();
    const first = client.defer('agents.files.get');
    const openingFirst = controller.openFile('SOUL.md');
    const second = client.defer('agents.files.get');
    const openingSecond = controller.openFile('SOUL.md');
    first.resolve({ file: { name: 'SOUL.md', content: '# old' } });
    await openingFirst;
    controller.editFile('# typed');
    second.resolve({ file: { name: 'SOUL.md', content: '# old' } });
    await openingSecond;
    expect(controller.file).toMatchObject({ draft: '# typed', loaded: true });
  });

  // Each row lets an answer about ops's SOUL.md arrive once main's SOUL.md is open.
  it.each([
    ['a save', async (client: ReturnType<typeof setUp>['client'], controller: AgentsController) => {
      controller.editFile('# ops, edited');
      const held = client.defer('agents.files.set');
      return { pending: controller.saveFile(), settle: () => held.resolve({ ok: true }) };
    }],
    ['a failed load', async (client: ReturnType<typeof setUp>['client'], controller: AgentsController) => {
      const held = client.defer('agents.files.get');
      const pending = controller.openFile('SOUL.md');
      return { pending, settle: () => held.reject(gatewayError('INVALID_REQUEST', 'ops file gone')) };
    }],
  ])('%s for another agent\'s file of the same name leaves the open file alone', async (_name, start) => {
    const { client, controller } = setUp();
    await controller.load();
    await controller.openFile('SOUL.md');
    const { pending, settle } = await start(client, controller);
    client.respond('agents.files.get', (p: Record<string, unknown>) => ({ file: { name: p.name, content: `# ${String(p.agentId)}` } }));
    await controller.selectAgent('main');
    // The text being saved is still unsaved: the switch is confirmed.
    if (controller.question.pending) await controller.question.confirm();
    await controller.openFile('SOUL.md');
    settle();
    await pending;
    expect(controller.file).toMatchObject({ agentId: 'main', name: 'SOUL.md', saved: '# main', draft: '# main', error: null, saving: false });
    expect(controller.fileDirty()).toBe(false);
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

describe('AgentsController settings', () => {
  const CONFIG = {
    gateway: { auth: { token: 'gw-secret' } },
    agents: { list: [
      { id: 'ops', model: 'openai/gpt-5', tools: { allow: ['read', 'write'] }, skills: ['notes'] },
      { id: 'main', model: { primary: 'a/b', fallbacks: ['c/d'] } },
    ] },
  };

  // The file as another client may change it: each config.set is refused unless its base hash is the current one.
  function withFile(config: unknown = CONFIG, hash: string | null = 'h1') {
    const file = { config, hash };
    const { client, controller } = setUp();
    client.respond('config.get', () => ({ config: file.config, hash: file.hash }));
    client.respond('config.set', (p: Record<string, unknown>) => {
      if (p.baseHash !== file.hash) throw gatewayError('INVALID_REQUEST', 'config changed since last load; re-run config.get and retry');
      file.config = JSON.parse(p.raw as string);
      file.hash = `${file.hash}+`;
      return { ok: true };
    });
    return { client, controller, file };
  }

  it('edits the agent\'s model and its allow-lists where the configuration holds them, and saves the whole file', async () => {
    const { client, controller, file } = withFile();
    await controller.load();
    controller.setModel('ops', 'openai/gpt-6');
    controller.setToolAllowed('ops', 'exec', true);
    controller.setToolAllowed('ops', 'write', false);
    controller.setSkillAllowed('ops', 'weather', true);
    controller.setModel('main', ' x/y ');
    controller.setToolAllowed('main', 'exec', true);
    controller.setSkillAllowed('main', 'notes', true);
    controller.setModel('nobody', 'z/z');
    await controller.saveSettings();
    expect(client.paramsOf('config.set').map((p) => p.baseHash)).toEqual(['h1']);
    expect(file.config).toEqual({
      gateway: { auth: { token: 'gw-secret' } },
      agents: { list: [
        { id: 'ops', model: 'openai/gpt-6', tools: { allow: ['read', 'exec'] }, skills: ['notes', 'weather'] },
        { id: 'main', model: { primary: 'x/y', fallbacks: ['c/d'] } },
      ] },
    });
    expect([controller.settings.dirty, controller.settings.baseHash, controller.settingsError]).toEqual([false, 'h1+', null]);
    expect(controller.settingsOf('ops')).toMatchObject({ model: 'openai/gpt-6', toolsAllow: ['read', 'exec'], skills: ['notes', 'weather'] });
  });

  it.each([
    ['a reload after another client\'s change keeps the base hash: the gateway refuses', CONFIG, 'h1', true,
      'config changed since last load; re-run config.get and retry'],
    ['no hash: nothing is sent', CONFIG, null, false, CONFIG_HASH_MISSING],
    ['a mask where a secret belongs: nothing is sent', { ...CONFIG, gateway: { auth: { token: '[REDACTED]' } } }, 'h1', false,
      maskLeftText('gateway.auth.token')],
  ])('%s, and the edit stays', async (_name, config, hash, changedElsewhere, shown) => {
    const { client, controller, file } = withFile(config, hash);
    await controller.load();
    controller.setModel('ops', 'openai/gpt-6');
    if (changedElsewhere) {
      file.config = { ...CONFIG, logging: { level: 'warn' } };
      file.hash = 'h2';
      await controller.load();
    }
    await controller.saveSettings();
    expect(client.paramsOf('config.set')).toHaveLength(changedElsewhere ? 1 : 0);
    expect([controller.settingsError, controller.settings.dirty, controller.settingsOf('ops')?.model]).toEqual([shown, true, 'openai/gpt-6']);
  });

  it('discarding takes the file as it is now', async () => {
    const { controller, file } = withFile();
    await controller.load();
    controller.setModel('ops', 'openai/gpt-6');
    file.config = { agents: { list: [{ id: 'ops', model: 'other/model' }] } };
    file.hash = 'h2';
    await controller.discardSettings();
    expect([controller.settings.dirty, controller.settings.baseHash, controller.settingsOf('ops')?.model]).toEqual([false, 'h2', 'other/model']);
  });
});

describe('an agent\'s panels with nothing in them', () => {
  it.each([
    ['tools', 'No tools.'],
    ['skills', 'No skills.'],
  ] as [AgentPanel, string][])('the %s panel says there is none, not a bare table', async (panel, empty) => {
    const { controller } = setUp();
    controller.panel = panel;
    await controller.load();
    const container = document.createElement('div');
    render(renderAgents(controller), container);
    expect(container.querySelector('.empty-state')?.textContent?.trim()).toBe(empty);
    expect(container.querySelector('table, .agents__skills')).toBeNull();
  });
});
