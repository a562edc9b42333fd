// What the editor reads of config.schema and config.get.
import { parseJsonObject } from '../../settings/browser-storage';
import { isJsonObject, type JsonObject } from './json-path';
import { readUiHints, type UiHints } from './ui-hints';

export interface ConfigIssue {
  path: string;
  message: string;
}

export interface ConfigSnapshot {
  /** The file's text as the gateway read it. */
  raw: string | null;
  /** The document: the gateway's object, else the raw text parsed; null when neither is an object. */
  config: JsonObject | null;
  /** The base hash a save must send; null when the gateway gave none. */
  hash: string | null;
  valid: boolean;
  issues: ConfigIssue[];
  path: string | null;
}

export interface ConfigSchemaInfo {
  schema: JsonObject | null;
  uiHints: UiHints;
  version: string | null;
}

const textOr = (value: unknown, fallback: string | null = null) => (typeof value === 'string' && value !== '' ? value : fallback);

function readIssues(value: unknown): ConfigIssue[] {
  if (!Array.isArray(value)) return [];
  return value.map((issue) => (isJsonObject(issue)
    ? { path: textOr(issue.path, '') ?? '', message: textOr(issue.message, '') ?? '' }
    : { path: '', message: String(issue) }));
}

export function readConfigSnapshot(result: unknown): ConfigSnapshot {
  const answer = isJsonObject(result) ? result : {};
  const raw = typeof answer.raw === 'string' ? answer.raw : null;
  return {
    raw,
    config: isJsonObject(answer.config) ? answer.config : parseJsonObject(raw),
    hash: textOr(answer.hash),
    valid: answer.valid !== false,
    issues: readIssues(answer.issues),
    path: textOr(answer.path),
  };
}

export function readConfigSchema(result: unknown): ConfigSchemaInfo {
  const answer = isJsonObject(result) ? result : {};
  return {
    schema: isJsonObject(answer.schema) ? answer.schema : null,
    uiHints: readUiHints(answer.uiHints),
    version: textOr(answer.version),
  };
}
