// The exec node bindings of the gateway's configuration: the node that runs
// exec commands by default (tools.exec.node) and per agent
// (agents.list[].tools.exec.node). null: no binding.
import { isJsonObject, valueAt, withValueAt } from '../config/json-path';

type Json = Record<string, unknown>;

export interface ExecBindings {
  defaultNode: string | null;
  agents: { id: string; node: string | null }[];
}

const NODE_PATH = ['tools', 'exec', 'node'] as const;

function nodeOf(holder: unknown): string | null {
  const node = valueAt(holder, NODE_PATH);
  return typeof node === 'string' && node !== '' ? node : null;
}

function agentList(config: Json): unknown[] {
  return isJsonObject(config.agents) && Array.isArray(config.agents.list) ? config.agents.list : [];
}

export function execBindingsOf(config: Json): ExecBindings {
  return {
    defaultNode: nodeOf(config),
    agents: agentList(config)
      .filter((agent): agent is Json => isJsonObject(agent) && typeof agent.id === 'string')
      .map((agent) => ({ id: agent.id as string, node: nodeOf(agent) })),
  };
}

// A copy of `holder` with tools.exec.node set, or removed for null.
function withNode(holder: Json, node: string | null): Json {
  return withValueAt(holder, NODE_PATH, node ?? undefined) as Json;
}

/** The configuration with the binding of one agent (or the default, for agentId null) changed. */
export function withExecBinding(config: Json, agentId: string | null, node: string | null): Json {
  if (agentId === null) return withNode(config, node);
  const agents = isJsonObject(config.agents) ? config.agents : {};
  const list = agentList(config).map((agent) => (isJsonObject(agent) && agent.id === agentId ? withNode(agent, node) : agent));
  return { ...config, agents: { ...agents, list } };
}
