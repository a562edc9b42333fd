// Agents with their identities and core files, and the tools each one may
// use. Files are kept in memory; only the core file names are accepted, so a
// name can never reach outside the agent's workspace.

import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

export const CORE_FILES = ['AGENTS.md', 'SOUL.md', 'TOOLS.md', 'IDENTITY.md', 'USER.md', 'HEARTBEAT.md', 'MEMORY.md'];

const DEFAULT_AGENTS = [
  { id: 'main', name: '助手', emoji: '🦉', files: { 'AGENTS.md': '# Agents\n\nBe helpful and brief.\n', 'SOUL.md': '# Soul\n\n*Calm*, careful, kind.\n' } },
  { id: 'ops', name: '运维', emoji: '🛠️', files: { 'AGENTS.md': '# Ops\n\nWatch the builds.\n' } },
];

const CORE_TOOLS = [
  { name: 'read', description: 'Read a file' },
  { name: 'write', description: 'Write a file' },
  { name: 'exec', description: 'Run a command' },
  { name: 'web_fetch', description: 'Fetch a web page' },
];
const PLUGIN_TOOLS = [{ name: 'calendar_lookup', description: 'Look up calendar events', pluginId: 'calendar' }];

export function createAgentsMethods() {
  let agents = structuredClone(DEFAULT_AGENTS);
  let defaultId = 'main';
  // Per agent: file name -> { content, updatedAtMs }.
  const files = new Map();
  const reseedFiles = () => {
    files.clear();
    for (const agent of agents) {
      files.set(agent.id, new Map(Object.entries(agent.files ?? {}).map(([name, content]) => [name, { content, updatedAtMs: Date.now() }])));
    }
  };
  reseedFiles();

  const find = (params) => {
    const agentId = requireText(params, 'agentId');
    const agent = agents.find((a) => a.id === agentId);
    if (!agent) throw invalidRequest(`unknown agent id: ${agentId}`);
    return agent;
  };
  const workspaceOf = (agent) => `~/.brimvalecn/workspace-${agent.id}`;
  const coreName = (params) => {
    const name = requireText(params, 'name');
    if (!CORE_FILES.includes(name)) throw invalidRequest(`unsupported file: ${name}`);
    return name;
  };
  const entryOf = (agent, name, withContent) => {
    const stored = files.get(agent.id)?.get(name);
    return {
      name,
      path: `${workspaceOf(agent)}/${name}`,
      missing: !stored,
      ...(stored ? { size: Buffer.byteLength(stored.content, 'utf8'), updatedAtMs: stored.updatedAtMs } : {}),
      ...(withContent && stored ? { content: stored.content } : {}),
    };
  };
  const identityOf = (agent) => ({ agentId: agent.id, name: agent.name ?? agent.id, emoji: agent.emoji ?? null, avatar: null });

  return {
    handlers: {
      'agents.list': () => ({
        defaultId,
        mainKey: 'main',
        scope: 'per-sender',
        agents: agents.map((a) => ({ id: a.id, name: a.name, identity: { name: a.name, emoji: a.emoji } })),
      }),
      'agent.identity.get': (params) => {
        if (isPlainObject(params) && typeof params.agentId === 'string') return identityOf(find(params));
        const sessionKey = isPlainObject(params) && typeof params.sessionKey === 'string' ? params.sessionKey : '';
        const fromKey = /^agent:([^:]+):/.exec(sessionKey)?.[1];
        return identityOf(agents.find((a) => a.id === fromKey) ?? agents.find((a) => a.id === defaultId) ?? agents[0]);
      },
      'agents.files.list': (params) => {
        const agent = find(params);
        return { agentId: agent.id, workspace: workspaceOf(agent), files: CORE_FILES.map((name) => entryOf(agent, name, false)) };
      },
      'agents.files.get': (params) => {
        const agent = find(params);
        return { agentId: agent.id, workspace: workspaceOf(agent), file: entryOf(agent, coreName(params), true) };
      },
      'agents.files.set': (params) => {
        const agent = find(params);
        const name = coreName(params);
        if (typeof params.content !== 'string') throw invalidRequest('invalid params: "content" must be a text');
        files.get(agent.id).set(name, { content: params.content, updatedAtMs: Date.now() });
        return { ok: true, agentId: agent.id, workspace: workspaceOf(agent), file: entryOf(agent, name, false) };
      },
      'tools.catalog': (params) => {
        const agent = find(params);
        const plugins = params.includePlugins === true ? PLUGIN_TOOLS.map((t) => ({ ...t, source: 'plugin' })) : [];
        return { agentId: agent.id, tools: [...CORE_TOOLS.map((t) => ({ ...t, source: 'core' })), ...plugins] };
      },
      'tools.effective': (params) => {
        const agent = find(params);
        const sessionKey = requireText(params, 'sessionKey');
        const denied = agent.toolsDeny ?? (agent.id === 'main' ? [] : ['write']);
        return { agentId: agent.id, sessionKey, tools: CORE_TOOLS.filter((t) => !denied.includes(t.name)).map((t) => ({ name: t.name })) };
      },
    },
    // POST /fixtures/agents: {agents: [{id, name?, emoji?, files?: {name: content}, toolsDeny?}], defaultId?}
    seed(fixture) {
      const body = requireFixture(fixture);
      if (Array.isArray(body.agents)) agents = structuredClone(body.agents).filter((a) => isPlainObject(a) && typeof a.id === 'string');
      if (typeof body.defaultId === 'string') defaultId = body.defaultId;
      reseedFiles();
    },
  };
}
