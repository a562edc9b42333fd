// The approval queue: exec and plugin approvals the gateway asks an operator
// for, newest first, each until it is answered, resolved elsewhere or past
// its expiry.
import { isPlainObject } from '../settings/browser-storage';

export type ApprovalKind = 'exec' | 'plugin';

export interface ExecApprovalRequest {
  command: string;
  cwd: string | null;
  host: string | null;
  security: string | null;
  ask: string | null;
  agentId: string | null;
  resolvedPath: string | null;
  sessionKey: string | null;
}

export interface PluginApprovalRequest {
  // The plugin's title stands where an exec entry has its command.
  command: string;
  title: string;
  description: string | null;
  severity: string | null;
  pluginId: string | null;
  agentId: string | null;
  sessionKey: string | null;
}

export type ApprovalEntry =
  | { kind: 'exec'; id: string; createdAtMs: number; expiresAtMs: number; request: ExecApprovalRequest }
  | { kind: 'plugin'; id: string; createdAtMs: number; expiresAtMs: number; request: PluginApprovalRequest };

// An entry leaves the queue this long after its expiry when nobody answered.
export const APPROVAL_EXPIRY_GRACE_MS = 500;

type Fields = Record<string, unknown>;

const asFields = (value: unknown): Fields | null => (isPlainObject(value) ? value : null);

function textOrNull(fields: Fields, key: string): string | null {
  return typeof fields[key] === 'string' ? (fields[key] as string) : null;
}

// The entry of a "*.approval.requested" payload, or null when it lacks an
// id, its times or its command (title for a plugin).
export function parseApproval(kind: ApprovalKind, payload: unknown): ApprovalEntry | null {
  const fields = asFields(payload);
  const request = asFields(fields?.request);
  if (!fields || !request) return null;
  const id = typeof fields.id === 'string' ? fields.id.trim() : '';
  const createdAtMs = typeof fields.createdAtMs === 'number' ? fields.createdAtMs : 0;
  const expiresAtMs = typeof fields.expiresAtMs === 'number' ? fields.expiresAtMs : 0;
  if (id === '' || !createdAtMs || !expiresAtMs) return null;
  const common = { agentId: textOrNull(request, 'agentId'), sessionKey: textOrNull(request, 'sessionKey') };
  if (kind === 'exec') {
    const command = textOrNull(request, 'command');
    if (!command) return null;
    return {
      kind, id, createdAtMs, expiresAtMs,
      request: {
        command,
        cwd: textOrNull(request, 'cwd'),
        host: textOrNull(request, 'host'),
        security: textOrNull(request, 'security'),
        ask: textOrNull(request, 'ask'),
        resolvedPath: textOrNull(request, 'resolvedPath'),
        ...common,
      },
    };
  }
  const title = textOrNull(request, 'title');
  if (!title) return null;
  return {
    kind, id, createdAtMs, expiresAtMs,
    request: {
      command: title,
      title,
      description: textOrNull(request, 'description'),
      severity: textOrNull(request, 'severity'),
      pluginId: textOrNull(request, 'pluginId'),
      ...common,
    },
  };
}

export function withoutExpired(queue: readonly ApprovalEntry[], nowMs: number): ApprovalEntry[] {
  return queue.filter((entry) => entry.expiresAtMs > nowMs);
}

export function addApproval(queue: readonly ApprovalEntry[], entry: ApprovalEntry, nowMs: number): ApprovalEntry[] {
  return [entry, ...withoutExpired(queue, nowMs).filter((e) => e.id !== entry.id)];
}

export function removeApproval(queue: readonly ApprovalEntry[], id: string, nowMs: number): ApprovalEntry[] {
  return withoutExpired(queue, nowMs).filter((e) => e.id !== id);
}

// A timer keeps its delay as a signed 32-bit count of milliseconds: a longer
// one (about 24.8 days) fires at once.
export const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;

export type ApprovalTimer = ReturnType<typeof setTimeout>;

/**
 * Calls `onDue` once the entry is past its expiry and grace, reaching a far
 * expiry in steps no timer overflows. Each armed timer is in `timers` until
 * it fires, so that its owner can clear them all.
 */
export function armApprovalRemoval(entry: ApprovalEntry, timers: Set<ApprovalTimer>, onDue: () => void): void {
  const dueAtMs = entry.expiresAtMs + APPROVAL_EXPIRY_GRACE_MS;
  const arm = () => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (Date.now() < dueAtMs) arm();
      else onDue();
    }, Math.min(Math.max(0, dueAtMs - Date.now()), MAX_TIMER_DELAY_MS));
    timers.add(timer);
  };
  arm();
}
