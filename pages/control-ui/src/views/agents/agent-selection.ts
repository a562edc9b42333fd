// Which agent the agents view shows: the one the user chose while it still
// exists, else the gateway's default, else the first; null for none.
type Json = Record<string, unknown>;

export const agentIdOf = (agent: Json): string => (typeof agent.id === 'string' ? agent.id : '');

export function selectedAgentId(agents: readonly Json[], chosen: string | null, defaultId: unknown): string | null {
  const ids = agents.map(agentIdOf).filter((id) => id !== '');
  if (chosen !== null && ids.includes(chosen)) return chosen;
  if (typeof defaultId === 'string' && ids.includes(defaultId)) return defaultId;
  return ids[0] ?? null;
}

/** The session the effective tools are asked for: the page's own when it is the agent's, else the agent's main session. */
export function agentSessionKey(agentId: string, mainKey: unknown, pageSessionKey: string): string {
  if (pageSessionKey.startsWith(`agent:${agentId}:`)) return pageSessionKey;
  return `agent:${agentId}:${typeof mainKey === 'string' && mainKey !== '' ? mainKey : 'main'}`;
}
