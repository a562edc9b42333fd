// The exec approvals editor: the approvals file of the gateway or of one
// node, edited as a working copy and saved with the hash it was loaded with,
// so a change made elsewhere meanwhile is refused by the gateway. A refresh
// keeps unsaved edits; only a save, or a discard or another target the user
// confirmed, ends them.
import type { GatewayRequester } from '../../gateway/client';
import { execApprovalsGet, execApprovalsNodeGet, execApprovalsNodeSet, execApprovalsSet } from '../../gateway/methods';
import { DiscardQuestion } from '../discard-question';
import { errorText, type ViewHost } from '../view-controller';
import { firstMatchingPattern } from './glob';
import { isPlainObject } from '../../settings/browser-storage';

export const EXEC_APPROVALS_HASH_MISSING = '执行审批哈希缺失；请重新加载后重试。';
export const EXEC_APPROVALS_NODE_TO_LOAD = '请先选择一个节点再加载执行审批。';
export const EXEC_APPROVALS_NODE_TO_SAVE = '请先选择一个节点再保存执行审批。';

/** The agent key whose allowlist applies to every agent without one of its own. */
export const ALL_AGENTS = '*';

export interface AllowlistEntry {
  pattern: string;
  [member: string]: unknown;
}

export interface ExecApprovalsAgent {
  security?: string;
  ask?: string;
  allowlist?: AllowlistEntry[];
  [member: string]: unknown;
}

export interface ExecApprovalsFile {
  version?: number;
  defaults?: { security?: string; ask?: string; [member: string]: unknown };
  agents?: Record<string, ExecApprovalsAgent>;
  [member: string]: unknown;
}

export type ExecApprovalsTarget = { kind: 'gateway' } | { kind: 'node'; nodeId: string | null };

function asFile(value: unknown): ExecApprovalsFile {
  return isPlainObject(value) ? (value as ExecApprovalsFile) : {};
}

export function allowlistOf(file: ExecApprovalsFile, agentId: string): string[] {
  const list = file.agents?.[agentId]?.allowlist;
  return Array.isArray(list) ? list.map((entry) => (typeof entry?.pattern === 'string' ? entry.pattern : '')).filter((p) => p !== '') : [];
}

// A copy of the file with the agent's allowlist replaced by `patterns`; each
// kept entry stays as it was (last use and the like, also one of two with
// the same pattern), and an entry the list does not show (no pattern text)
// stays where it was: the user could not have removed it.
export function withAllowlist(file: ExecApprovalsFile, agentId: string, patterns: readonly string[]): ExecApprovalsFile {
  const agent = file.agents?.[agentId] ?? {};
  const current: unknown[] = Array.isArray(agent.allowlist) ? agent.allowlist : [];
  const left = [...patterns];
  const allowlist = current.filter((entry) => {
    const pattern = (entry as Partial<AllowlistEntry> | null)?.pattern;
    if (typeof pattern !== 'string' || pattern === '') return true;
    const at = left.indexOf(pattern);
    if (at >= 0) left.splice(at, 1);
    return at >= 0;
  }) as AllowlistEntry[];
  allowlist.push(...left.map((pattern) => ({ pattern })));
  return { ...file, agents: { ...file.agents, [agentId]: { ...agent, allowlist } } };
}

/**
 * A copy of the file without the agent's allowlist entry shown at `index`
 * (its place among the entries with a pattern, as `allowlistOf` lists them):
 * that one entry goes, an equal pattern beside it and every other entry stay
 * as they were.
 */
export function withoutAllowlistEntry(file: ExecApprovalsFile, agentId: string, index: number): ExecApprovalsFile {
  const agent = file.agents?.[agentId];
  if (!agent || !Array.isArray(agent.allowlist)) return file;
  let shown = -1;
  const allowlist = (agent.allowlist as unknown[]).filter((entry) => {
    const pattern = (entry as Partial<AllowlistEntry> | null)?.pattern;
    if (typeof pattern !== 'string' || pattern === '') return true;
    shown += 1;
    return shown !== index;
  }) as AllowlistEntry[];
  return { ...file, agents: { ...file.agents, [agentId]: { ...agent, allowlist } } };
}

// A copy of the file with the defaults changed; an empty choice ("—") takes
// the member out (an empty text is no value the file takes), and defaults
// left empty go with it.
export function withDefaults(file: ExecApprovalsFile, change: { security?: string; ask?: string }): ExecApprovalsFile {
  const defaults: Record<string, unknown> = { ...file.defaults };
  for (const [member, value] of Object.entries(change)) {
    if (value === undefined || value === '') delete defaults[member];
    else defaults[member] = value;
  }
  const { defaults: _replaced, ...rest } = file;
  return Object.keys(defaults).length > 0 ? { ...rest, defaults } : rest;
}

export class ExecApprovalsEditor {
  target: ExecApprovalsTarget = { kind: 'gateway' };
  /** The file as the gateway last answered it and its hash. */
  loaded: { file: ExecApprovalsFile; hash: string | null; path: string | null } | null = null;
  /** The working copy; null until loaded. */
  draft: ExecApprovalsFile | null = null;
  dirty = false;
  /** A command typed to see which allowlist pattern lets it through. */
  checkCommand = '';
  loading = false;
  saving = false;
  error: string | null = null;
  // A target switch makes the answer of an earlier load stale.
  private generation = 0;
  // Edits made during a save whose answer gave no hash take the next load's.
  private rebaseOnLoad = false;

  /** Asks before a target switch or a reload drops unsaved edits. */
  readonly question: DiscardQuestion;

  constructor(private readonly host: ViewHost) {
    this.question = new DiscardQuestion(host);
  }

  setTarget(target: ExecApprovalsTarget): void {
    this.target = target;
    this.generation += 1;
    this.loaded = null;
    this.draft = null;
    this.dirty = false;
    this.rebaseOnLoad = false;
    this.error = null;
    this.host.requestUpdate();
  }

  /** Another gateway: back to its own file, unsaved edits dropped; answers whether there were any. */
  forgetGateway(): boolean {
    const unsaved = this.dirty;
    this.question.cancel();
    this.setTarget({ kind: 'gateway' });
    return unsaved;
  }

  /** The user's choice of target: loaded once unsaved edits of the current one may go. */
  chooseTarget(target: ExecApprovalsTarget): Promise<void> {
    return this.question.ask(this.dirty, () => {
      this.setTarget(target);
      return this.load();
    });
  }

  /** The user's reload: drops unsaved edits once confirmed. */
  reload(): Promise<void> {
    return this.question.ask(this.dirty, () => this.discard());
  }

  /**
   * Loads the target's file. Unsaved edits stay, with the hash they started
   * from, until they are saved or discarded; a target chosen while a load
   * runs is loaded once that load ends.
   */
  async load(): Promise<void> {
    const client = this.host.gatewayClient();
    if (!client || this.loading) return;
    const target = this.target;
    if (target.kind === 'node' && !target.nodeId) return this.show(EXEC_APPROVALS_NODE_TO_LOAD);
    const generation = this.generation;
    this.loading = true;
    this.error = null;
    this.host.requestUpdate();
    try {
      const answer = await fetchApprovals(client, target);
      if (generation === this.generation && (!this.dirty || this.rebaseOnLoad)) {
        this.loaded = {
          file: asFile(answer.file),
          hash: typeof answer.hash === 'string' && answer.hash !== '' ? answer.hash : null,
          path: typeof answer.path === 'string' ? answer.path : null,
        };
        if (!this.dirty) this.draft = this.loaded.file;
        this.rebaseOnLoad = false;
      }
    } catch (error) {
      if (generation === this.generation) this.error = errorText(error);
    } finally {
      this.loading = false;
      this.host.requestUpdate();
    }
    if (generation !== this.generation) await this.load();
  }

  /** Drops the unsaved edits and loads the file again. */
  discard(): Promise<void> {
    // A save's answer still to come is about edits the user dropped.
    this.generation += 1;
    this.dirty = false;
    this.rebaseOnLoad = false;
    this.draft = this.loaded?.file ?? null;
    return this.load();
  }

  edit(change: (file: ExecApprovalsFile) => ExecApprovalsFile): void {
    if (!this.draft) return;
    this.draft = change(this.draft);
    this.dirty = true;
    this.host.requestUpdate();
  }

  /**
   * Sends the working copy with the loaded hash to the target it was loaded
   * from, then loads the file again. Edits made while the save is in flight
   * stay unsaved, based on the saved file.
   */
  async save(): Promise<void> {
    const client = this.host.gatewayClient();
    if (!client || this.saving || !this.draft) return;
    const target = this.target;
    if (target.kind === 'node' && !target.nodeId) return this.show(EXEC_APPROVALS_NODE_TO_SAVE);
    const baseHash = this.loaded?.hash;
    if (!baseHash) return this.show(EXEC_APPROVALS_HASH_MISSING);
    const sent = this.draft;
    const generation = this.generation;
    this.saving = true;
    this.error = null;
    this.host.requestUpdate();
    try {
      const answer = target.kind === 'node'
        ? await execApprovalsNodeSet(client, { file: sent, baseHash, nodeId: target.nodeId! })
        : await execApprovalsSet(client, { file: sent, baseHash });
      if (generation === this.generation) this.settle(sent, answer);
    } catch (error) {
      // The working copy stays, so the user can reload and apply it again.
      if (generation === this.generation) this.error = errorText(error);
      return;
    } finally {
      this.saving = false;
      this.host.requestUpdate();
    }
    await this.load();
  }

  // The target holds `sent` now. Later edits stay a draft over it, with the
  // hash the answer gave (else the next load's).
  private settle(sent: ExecApprovalsFile, answer: unknown): void {
    if (this.draft === sent) {
      this.dirty = false;
      return;
    }
    const hash = isPlainObject(answer) && typeof answer.hash === 'string' && answer.hash !== '' ? answer.hash : null;
    this.loaded = { file: sent, hash, path: this.loaded?.path ?? null };
    this.rebaseOnLoad = hash === null;
  }

  setCheckCommand(command: string): void {
    this.checkCommand = command;
    this.host.requestUpdate();
  }

  /** The pattern of any allowlist that lets the checked command (its program, else the whole line) through. */
  checkResult(): string | null {
    if (!this.draft) return null;
    const draft = this.draft;
    const patterns = Object.keys(draft.agents ?? {}).flatMap((agentId) => allowlistOf(draft, agentId));
    const program = this.checkCommand.trim().split(/\s+/)[0] ?? '';
    return firstMatchingPattern(patterns, program) ?? firstMatchingPattern(patterns, this.checkCommand);
  }

  private show(text: string): void {
    this.error = text;
    this.host.requestUpdate();
  }
}

function fetchApprovals(client: GatewayRequester, target: ExecApprovalsTarget): Promise<Record<string, unknown>> {
  return target.kind === 'node' ? execApprovalsNodeGet(client, { nodeId: target.nodeId! }) : execApprovalsGet(client);
}
