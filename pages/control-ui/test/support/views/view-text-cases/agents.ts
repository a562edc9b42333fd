// The agents view: each panel of an agent whose settings the configuration
// holds (edited and refused once), a core file in preview, and a view with
// no agents, a panel loading and a panel that failed.
import { AgentsController, type AgentPanel } from '../../../../src/views/agents/controller';
import { renderAgents } from '../../../../src/views/agents/view';
import { fakeViewApp, gatewayError, missingScopeError } from '../fake-view-app';
import { missingScopeText } from '../../../../src/gateway/errors';
import type { ViewTextCase } from './cases';

const LIST = { defaultId: 'main', mainKey: 'main', agents: [{ id: 'main', name: 'Main' }, { id: 'ops' }] };
const CONFIG = { hash: 'h1', config: { agents: { list: [{ id: 'main', model: 'openai/gpt-5', workspace: '/srv/main', tools: { allow: ['read'] }, skills: ['notes'] }] } } };
const IDENTITY = { agentId: 'ops', name: '运维' };
const FILES = { workspace: '/srv/main', files: [{ name: 'SOUL.md', size: 120 }, { name: 'TOOLS.md', missing: true }] };
const CATALOG = { tools: [{ name: 'read', description: 'Reads a file' }, { name: 'exec', source: 'plugin:shell' }] };
const EFFECTIVE = { tools: [{ name: 'read' }] };
const SKILLS = { skills: [{ name: 'notes', skillKey: 'notes', eligible: true }, { name: 'weather', eligible: false }, { name: 'github', disabled: true }] };
const DATA = [LIST, CONFIG, IDENTITY, FILES, CATALOG, EFFECTIVE, SKILLS];

function agentsPage(list: unknown = LIST) {
  const page = fakeViewApp()
    .answer('agents.list', list).answer('config.get', CONFIG)
    .respond('agent.identity.get', ({ agentId }) => (agentId === 'ops' ? IDENTITY : {}))
    .answer('agents.files.list', FILES).answer('agents.files.get', { file: { name: 'SOUL.md', content: '# Soul\n\nKind and brief.' } })
    .answer('tools.catalog', CATALOG).answer('tools.effective', EFFECTIVE).answer('skills.status', SKILLS)
    .answer('channels.status', { channels: { telegram: { configured: true } } })
    .answer('cron.status', { enabled: true }).answer('cron.list', { jobs: [{ id: 'sweep', agentId: 'main' }] });
  return { page, controller: new AgentsController(page.app) };
}

async function onPanel(panel: AgentPanel) {
  const { page, controller } = agentsPage();
  await controller.load();
  await controller.selectPanel(panel);
  return { page, controller };
}

export const AGENTS_CASES: ViewTextCase[] = [
  {
    name: 'agents: the overview with unsaved settings whose save was refused, the tools and skills panels',
    build: async () => {
      const { page, controller } = agentsPage();
      await controller.load();
      controller.setModel('main', 'openai/gpt-6');
      page.fail('config.set', gatewayError('INVALID_REQUEST', 'config changed since last load'));
      await controller.saveSettings();
      const tools = await onPanel('tools');
      tools.controller.setToolAllowed('main', 'exec', true);
      const skills = await onPanel('skills');
      return {
        render: () => [renderAgents(controller), renderAgents(tools.controller), renderAgents(skills.controller)],
        data: [...DATA, 'config changed since last load', 'openai/gpt-6'],
      };
    },
  },
  {
    name: 'agents: a core file in preview while saving, another being edited, the channels and scheduler panels',
    build: async () => {
      const files = await onPanel('files');
      await files.controller.openFile('SOUL.md');
      files.controller.editFile('# Soul\n\nKind.');
      files.controller.togglePreview();
      files.page.defer('agents.files.set');
      void files.controller.saveFile();
      const editing = await onPanel('files');
      await editing.controller.openFile('SOUL.md');
      const channels = await onPanel('channels');
      const cron = await onPanel('cron');
      return {
        render: () => [renderAgents(files.controller), renderAgents(editing.controller), renderAgents(channels.controller), renderAgents(cron.controller)],
        data: [...DATA, 'Soul', 'Kind.'],
      };
    },
  },
  {
    name: 'agents: no agents, a panel loading, a panel that failed, a file that failed to open',
    build: async () => {
      const empty = agentsPage({ agents: [] });
      await empty.controller.load();
      const loading = agentsPage();
      await loading.controller.load();
      loading.page.defer('tools.catalog');
      void loading.controller.selectPanel('tools');
      const failed = agentsPage();
      await failed.controller.load();
      failed.page.fail('skills.status', gatewayError('UNAVAILABLE', 'skills are off'));
      await failed.controller.selectPanel('skills');
      const file = await onPanel('files');
      file.page.fail('agents.files.get', gatewayError('NOT_FOUND', 'no such file'));
      await file.controller.openFile('TOOLS.md');
      return {
        render: () => [empty.controller, loading.controller, failed.controller, file.controller].map(renderAgents),
        data: [...DATA, 'skills are off', 'no such file'],
      };
    },
  },
  {
    name: 'agents: a connection without operator.read',
    build: async () => {
      const { page, controller } = agentsPage();
      page.fail('agents.list', missingScopeError());
      await controller.load();
      return { render: () => renderAgents(controller), data: DATA };
    },
    quoted: [missingScopeText('agent list')],
  },
];
