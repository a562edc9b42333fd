// The exec node bindings of the gateway's configuration: the node that runs
// exec commands by default (tools.exec.node) and per agent
// (agents.list[].tools.exec.node). null: no binding.
type Json = Record<string, unknown>;

export interface ExecBindings {
  defaultNode: string | null;
  agents: { id: string; node: string | null }[];
}

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

function nodeOf(holder: unknown): string | null {
  const exec = isObject(holder) && isObject(holder.tools) ? holder.tools.exec : undefined;
  return isObject(exec) && typeof exec.node === 'string' && exec.node !== '' ? exec.node : null;
}

function agentList(config: Json): unknown[] {
  return isObject(config.agents) && Array.isArray(config.agents.list) ? config.agents.list : [];
}

export function execBindingsOf(config: Json): ExecBindings {
  return {
    defaultNode: nodeOf(config),
    agents: agentList(config)
      .filter((agent): agent is Json => isObject(agent) && typeof agent.id === 'string')
      .map((agent) => ({ id: agent.id as string, node: nodeOf(agent) })),
  };
}

// A copy of `holder` with tools.exec.node set, or removed for null.
function withNode(holder: Json, node: string | null): Json {
  const tools = isObject(holder.tools) ? holder.tools : {};
  const exec: Json = { ...(isObject(tools.exec) ? tools.exec : {}) };
  if (node === null) delete exec.node;
  else exec.node = node;
  return { ...holder, tools: { ...tools, exec } };
}

/** The configuration with the binding of one agent (or the default, for agentId null) changed. */
export function withExecBinding(config: Json, agentId: string | null, node: string | null): Json {
  if (agentId === null) return withNode(config, node);
  const agents = isObject(config.agents) ? config.agents : {};
  const list = agentList(config).map((agent) => (isObject(agent) && agent.id === agentId ? withNode(agent, node) : agent));
  return { ...config, agents: { ...agents, list } };
}
