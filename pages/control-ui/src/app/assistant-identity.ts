// The assistant's name, avatar and agent as the serving gateway announces
// them in "{base path}/__brimvale/control-ui-config.json". Any failure keeps
// the defaults.

export interface AssistantIdentity {
  name: string;
  avatar: string | null;
  agentId: string | null;
}

export const DEFAULT_ASSISTANT_IDENTITY: AssistantIdentity = { name: '助手', avatar: null, agentId: null };

const NAME_LIMIT = 50;
const AVATAR_LIMIT = 200;

export function controlUiConfigPath(basePath: string): string {
  return `${basePath}/__brimvale/control-ui-config.json`;
}

// Trimmed and cut to `limit` characters (whole characters, not code units);
// null when missing or empty.
function trimmedText(value: unknown, limit = Infinity): string | null {
  if (typeof value !== 'string') return null;
  const text = Array.from(value.trim()).slice(0, limit).join('');
  return text === '' ? null : text;
}

export function parseAssistantIdentity(config: unknown): AssistantIdentity {
  if (typeof config !== 'object' || config === null) return DEFAULT_ASSISTANT_IDENTITY;
  const { assistantName, assistantAvatar, assistantAgentId } = config as Record<string, unknown>;
  return {
    name: trimmedText(assistantName, NAME_LIMIT) ?? DEFAULT_ASSISTANT_IDENTITY.name,
    avatar: trimmedText(assistantAvatar, AVATAR_LIMIT),
    agentId: trimmedText(assistantAgentId),
  };
}

export async function fetchAssistantIdentity(basePath: string, fetchImpl: typeof fetch = fetch): Promise<AssistantIdentity> {
  try {
    const response = await fetchImpl(controlUiConfigPath(basePath), {
      method: 'GET',
      headers: { Accept: 'application/json' },
      credentials: 'same-origin',
    });
    if (!response.ok) return DEFAULT_ASSISTANT_IDENTITY;
    return parseAssistantIdentity(await response.json());
  } catch {
    return DEFAULT_ASSISTANT_IDENTITY;
  }
}
