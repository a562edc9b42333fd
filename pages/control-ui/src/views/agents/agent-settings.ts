// An agent's own settings in the gateway's configuration: its entry of
// agents.list, with its model (a text, or an object whose "primary" names
// it), its tool allow-list (tools.allow) and its skill allow-list (skills).
// An agent without an entry, or an entry without an allow-list, follows the
// defaults, which the agents view does not edit.
import { isJsonObject, valueAt, type JsonPath } from '../config/json-path';

export interface AgentSettings {
  /** Where the entry stands in the document. */
  path: JsonPath;
  model: string;
  /** The entry's tool allow-list; null when it has none. */
  toolsAllow: string[] | null;
  /** The entry's skill allow-list; null when it has none. */
  skills: string[] | null;
}

const texts = (value: unknown): string[] | null =>
  (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : null);

/** The settings of `agentId`'s entry, or null when the configuration has none for it. */
export function agentSettingsOf(config: unknown, agentId: string): AgentSettings | null {
  const list = valueAt(config, ['agents', 'list']);
  if (!Array.isArray(list)) return null;
  const index = list.findIndex((entry) => isJsonObject(entry) && entry.id === agentId);
  if (index < 0) return null;
  const entry = list[index] as Record<string, unknown>;
  const model = isJsonObject(entry.model) ? entry.model.primary : entry.model;
  return {
    path: ['agents', 'list', index],
    model: typeof model === 'string' ? model : '',
    toolsAllow: texts(valueAt(entry, ['tools', 'allow'])),
    skills: texts(entry.skills),
  };
}

/** Where the entry's model is written: "primary" when the model is an object, else the model itself. */
export function modelPathOf(config: unknown, settings: AgentSettings): JsonPath {
  return isJsonObject(valueAt(config, [...settings.path, 'model'])) ? [...settings.path, 'model', 'primary'] : [...settings.path, 'model'];
}

/**
 * The stored list at `path` with `name` in or out, in its own order (a new
 * name last); items that are no names (which the view does not show) stay.
 */
export function storedWithMember(config: unknown, path: JsonPath, name: string, member: boolean): unknown[] {
  const stored = valueAt(config, path);
  return withMember(Array.isArray(stored) ? stored : [], name, member);
}

/** `list` with `name` in or out, in the list's own order (a new name last). */
export function withMember<T>(list: readonly (T | string)[], name: string, member: boolean): (T | string)[] {
  if (!member) return list.filter((item) => item !== name);
  return list.includes(name) ? [...list] : [...list, name];
}
