// The sessions view's state and actions: the list with its filters, search,
// sort and page; per-session overrides; a multi-select delete; compaction
// checkpoints. Deleting, branching and restoring wait for a confirmation the
// view shows; declining it sends nothing.
import type { GatewayRequester } from '../../gateway/client';
import {
  sessionsCompactionBranch,
  sessionsCompactionList,
  sessionsCompactionRestore,
  sessionsDelete,
  sessionsList,
  sessionsPatch,
} from '../../gateway/methods';
import { ownText, type OwnText } from '../../i18n/i18n';
import { isPlainObject } from '../../settings/browser-storage';
import { ActionViewController } from '../action-view-controller';
import { errorText, type ViewHost } from '../view-controller';
import type { TableState } from '../../ui/data-table';
import {
  DEFAULT_SESSION_FILTERS,
  DEFAULT_SESSION_TABLE,
  parseSessionRows,
  searchedSessions,
  sessionTablePage,
  sessionsListParams,
  type SessionFilters,
  type SessionRow,
  type SessionTablePage,
} from './session-rows';

/** What the sessions view needs of the page beyond loading: the jump to the chat. */
export interface SessionsHost extends ViewHost {
  setSessionKey(key: string): void;
  setTab(tab: string): void;
}

export type SessionOverride = 'model' | 'thinkingLevel' | 'verboseLevel' | 'fastMode';

export interface Checkpoint {
  checkpointId: string;
  createdAt: number | null;
  summary: string;
}

export interface CheckpointPanel {
  key: string;
  loading: boolean;
  entries: Checkpoint[];
  error: string | null;
}

export interface PendingConfirmation {
  title: OwnText;
  /** The question exactly as the user reads it (the same in every language). */
  text: string;
  confirmLabel: OwnText;
  /** The sessions it is about: it ends when the list no longer holds one of them. */
  keys: string[];
  run: () => Promise<unknown>;
}

export function deleteConfirmationText(count: number): string {
  return `Delete ${count} ${count === 1 ? 'session' : 'sessions'}?\n\nThis will delete the session entries and archive their transcripts.`;
}

export const BRANCH_CONFIRMATION_TEXT = 'Create a new child session from this pre-compaction checkpoint?';
export const RESTORE_CONFIRMATION_TEXT =
  'Restore this session to the selected pre-compaction checkpoint?\n\nThis replaces the current active transcript for the session key.';

function parseCheckpoints(result: unknown): Checkpoint[] {
  const list = isPlainObject(result) && Array.isArray(result.checkpoints) ? result.checkpoints : [];
  return list.filter((c): c is Record<string, unknown> => isPlainObject(c) && typeof c.checkpointId === 'string').map((c) => ({
    checkpointId: c.checkpointId as string,
    createdAt: typeof c.createdAt === 'number' ? c.createdAt : null,
    summary: typeof c.summary === 'string' ? c.summary : '',
  }));
}

export class SessionsController extends ActionViewController {
  filters: SessionFilters = DEFAULT_SESSION_FILTERS;
  search = '';
  table: TableState = DEFAULT_SESSION_TABLE;
  /** The last list the gateway answered; null before the first load. */
  sessions: SessionRow[] | null = null;
  readonly selected = new Set<string>();
  confirmation: PendingConfirmation | null = null;
  checkpoints: CheckpointPanel | null = null;
  /** Why the list does not follow the gateway's changes; null while subscribed. */
  subscribeError: string | null = null;
  /**
   * Model overrides typed but not yet committed, by session key: what is
   * typed stays with its session when the list reloads, re-sorts or pages.
   */
  readonly modelDrafts = new Map<string, string>();
  /** Sessions whose typed model was dropped because a reload no longer listed them; shown until the next typing. */
  droppedDrafts: string[] = [];
  private filtersChangedDuringLoad = false;

  constructor(protected override readonly host: SessionsHost) {
    super(host);
  }

  load(): Promise<boolean> {
    return this.run(this.fetchList, { followUp: true });
  }

  protected override reload(client: GatewayRequester): Promise<() => void> {
    return this.fetchList(client);
  }

  // Filters changed while the list was asked for are asked for as soon as
  // that answer (or failure) is in; only the answer to the latest counts.
  private readonly fetchList = async (client: GatewayRequester): Promise<() => void> => {
    let request: Promise<unknown>;
    do {
      this.filtersChangedDuringLoad = false;
      request = sessionsList(client, sessionsListParams(this.filters));
      await request.catch(() => {});
    } while (this.filtersChangedDuringLoad);
    const sessions = parseSessionRows(await request);
    return () => {
      this.sessions = sessions;
      // A selection only ever names sessions the list still has.
      const keys = new Set(sessions.map((s) => s.key));
      for (const key of [...this.selected]) if (!keys.has(key)) this.selected.delete(key);
      const dropped = [...this.modelDrafts.keys()].filter((key) => !keys.has(key));
      for (const key of dropped) this.modelDrafts.delete(key);
      if (dropped.length > 0) this.droppedDrafts = [...new Set([...this.droppedDrafts, ...dropped])];
      if (this.confirmation && !this.confirmation.keys.every((key) => keys.has(key))) this.confirmation = null;
    };
  };

  /**
   * A failed "sessions.subscribe", or null once one succeeds. Kept apart from
   * the view's own error, which every load clears.
   */
  showError(text: string | null): void {
    this.subscribeError = text;
    this.host.requestUpdate();
  }

  protected override clearData(): void {
    this.sessions = null;
    this.modelDrafts.clear();
    this.droppedDrafts = [];
    this.selected.clear();
    this.checkpoints = null;
    this.confirmation = null;
  }

  // ---- the list

  /**
   * The filters change the request; the list is loaded again with them. While
   * a load runs they go out as soon as it has its answer (this answers false).
   */
  setFilters(change: Partial<SessionFilters>): Promise<boolean> {
    this.filters = { ...this.filters, ...change };
    if (this.loading) {
      this.filtersChangedDuringLoad = true;
      this.host.requestUpdate();
      return Promise.resolve(false);
    }
    return this.load();
  }

  setSearch(search: string): void {
    this.search = search;
    this.table = { ...this.table, page: 0 };
    this.host.requestUpdate();
  }

  /** The shared table's sort and page. */
  setTable(table: TableState): void {
    this.table = table;
    this.host.requestUpdate();
  }

  /** The rows the table holds over all its pages (searched, not yet sorted). */
  searched(): SessionRow[] {
    return searchedSessions(this.sessions ?? [], this.search);
  }

  /** The page the table shows. */
  page(): SessionTablePage {
    return sessionTablePage(this.sessions ?? [], this.search, this.table);
  }

  toggleSelected(key: string): void {
    if (!this.selected.delete(key)) this.selected.add(key);
    this.host.requestUpdate();
  }

  /** Selects the page's rows, or clears them when all are selected already. */
  togglePageSelected(): void {
    const keys = this.page().rows.map((r) => r.key);
    const all = keys.length > 0 && keys.every((k) => this.selected.has(k));
    for (const key of keys) {
      if (all) this.selected.delete(key);
      else this.selected.add(key);
    }
    this.host.requestUpdate();
  }

  openChat(key: string): void {
    this.host.setSessionKey(key);
    this.host.setTab('chat');
  }

  // ---- actions

  /** What the model field of a session shows: the text typed for it, else the gateway's value. */
  modelShown(row: SessionRow): string {
    return this.modelDrafts.get(row.key) ?? row.model ?? '';
  }

  typeModel(key: string, text: string): void {
    this.modelDrafts.set(key, text);
    this.droppedDrafts = [];
    this.host.requestUpdate();
  }

  /** Sends the model typed for the session; after a refusal the field shows the gateway's value again. */
  commitModel(key: string): Promise<boolean> {
    const typed = this.modelDrafts.get(key);
    if (typed === undefined) return Promise.resolve(false);
    return this.patch(key, 'model', typed.trim() || null).finally(() => {
      // Sent or refused, the field shows the gateway's value from here on.
      if (this.modelDrafts.get(key) === typed) this.modelDrafts.delete(key);
      this.host.requestUpdate();
    });
  }

  /** Sets one override of a session (null clears it), then reloads the list. */
  async patch(key: string, field: SessionOverride, value: string | boolean | null): Promise<boolean> {
    const done = await this.act(async (client) => {
      await sessionsPatch(client, { key, [field]: value });
    });
    this.host.requestUpdate();
    return done;
  }

  requestDelete(): void {
    const keys = [...this.selected];
    if (keys.length === 0) return;
    this.ask('sessions.confirm.deleteTitle', deleteConfirmationText(keys.length), 'sessions.confirm.delete', keys, () => this.deleteSessions(keys));
  }

  // One key at a time; a failure does not stop the others, and the failures
  // are shown together.
  private deleteSessions(keys: string[]): Promise<boolean> {
    return this.act(async (client) => {
      const failures: string[] = [];
      for (const key of keys) {
        try {
          await sessionsDelete(client, { key, deleteTranscript: true });
          this.selected.delete(key);
        } catch (error) {
          failures.push(`${key}: ${errorText(error)}`);
        }
      }
      if (failures.length > 0) throw new Error(failures.join('; '));
    });
  }

  /** Shows the checkpoints of a session; the same session again hides them. */
  async toggleCheckpoints(key: string): Promise<void> {
    if (this.checkpoints?.key === key) {
      this.checkpoints = null;
      this.host.requestUpdate();
      return;
    }
    const client = this.client();
    if (!client) return;
    const panel: CheckpointPanel = { key, loading: true, entries: [], error: null };
    this.checkpoints = panel;
    this.host.requestUpdate();
    try {
      panel.entries = parseCheckpoints(await sessionsCompactionList(client, { key }));
    } catch (error) {
      panel.error = errorText(error);
    }
    panel.loading = false;
    this.host.requestUpdate();
  }

  requestBranch(key: string, checkpointId: string): void {
    this.ask('sessions.confirm.branchTitle', BRANCH_CONFIRMATION_TEXT, 'sessions.checkpoints.branch', [key], () => this.act(async (client) => {
      await sessionsCompactionBranch(client, { key, checkpointId });
    }));
  }

  requestRestore(key: string, checkpointId: string): void {
    this.ask('sessions.confirm.restoreTitle', RESTORE_CONFIRMATION_TEXT, 'sessions.checkpoints.restore', [key], () => this.act(async (client) => {
      await sessionsCompactionRestore(client, { key, checkpointId });
      this.checkpoints = null;
    }));
  }

  async confirm(): Promise<void> {
    const pending = this.confirmation;
    this.confirmation = null;
    this.host.requestUpdate();
    await pending?.run();
  }

  /** Declining cancels: nothing is sent. */
  cancelConfirmation(): void {
    this.confirmation = null;
    this.host.requestUpdate();
  }

  // The title and the button by key, so an open question follows a change of locale.
  private ask(titleKey: string, text: string, confirmKey: string, keys: string[], run: () => Promise<unknown>): void {
    this.confirmation = { title: ownText(titleKey), text, confirmLabel: ownText(confirmKey), keys, run };
    this.host.requestUpdate();
  }

}
