// The scheduled jobs view's state and actions: the scheduler's status, the
// job list (filtered, sorted and paged by the gateway, 50 at a time), the
// run history of all jobs or one, and the job form with add, update, remove
// and run now. The delivery targets come from the channel status; without
// it the form offers only the last channel.
import type { GatewayRequester } from '../../gateway/client';
import { channelsStatus, cronAdd, cronList, cronRemove, cronRun, cronRuns, cronStatus, cronUpdate } from '../../gateway/methods';
import { isPlainObject } from '../../settings/browser-storage';
import { ActionViewController } from '../action-view-controller';
import { DiscardQuestion } from '../discard-question';
import { LatestRequest } from '../latest-request';
import type { ViewHost } from '../view-controller';
import { formFollowingStored } from '../follow-stored';
import {
  EMPTY_CRON_FORM,
  cronEditErrors,
  cronFormErrors,
  cronJobFromForm,
  cronPatchFromForm,
  formFromJob,
  type CronForm,
  type CronFormErrors,
} from './cron-form';

export const CRON_PAGE_SIZE = 50;

type Json = Record<string, unknown>;

export interface CronJobFilters {
  query: string;
  enabled: 'all' | 'enabled' | 'disabled';
  scheduleKind: 'all' | 'at' | 'every' | 'cron';
  lastStatus: 'all' | 'ok' | 'error' | 'skipped' | 'never';
}

export type CronSortKey = 'nextRunAtMs' | 'lastRunAtMs' | 'name' | 'updatedAtMs';

export const DEFAULT_CRON_FILTERS: CronJobFilters = { query: '', enabled: 'all', scheduleKind: 'all', lastStatus: 'all' };

/** One page list of the gateway: what is shown so far and where the next page starts. */
export interface PagedList {
  entries: Json[];
  total: number;
  nextOffset: number | null;
}

const EMPTY_PAGE: PagedList = { entries: [], total: 0, nextOffset: null };

type ListName = 'jobs' | 'runs';
/** The member of each list's answer that holds its entries. */
const LIST_MEMBER = { jobs: 'jobs', runs: 'entries' } as const;

function pageOf(result: unknown, list: ListName, before: Json[]): PagedList {
  const record = isPlainObject(result) ? result : {};
  const member = LIST_MEMBER[list];
  const entries = Array.isArray(record[member]) ? (record[member] as unknown[]).filter(isPlainObject) : [];
  const all = [...before, ...entries];
  const nextOffset = record.hasMore === true && typeof record.nextOffset === 'number' ? record.nextOffset : null;
  return { entries: all, total: typeof record.total === 'number' ? record.total : all.length, nextOffset };
}

// The channels a job may deliver to: "last" (where the session last spoke), then the configured ones.
function deliveryChannelsOf(status: unknown): string[] {
  const record = isPlainObject(status) ? status : {};
  const order = Array.isArray(record.channelOrder) ? record.channelOrder.filter((c): c is string => typeof c === 'string') : [];
  const listed = isPlainObject(record.channels) ? Object.keys(record.channels) : [];
  return ['last', ...new Set([...order, ...listed])];
}

export class CronController extends ActionViewController {
  status: Json | null = null;
  jobs: PagedList = EMPTY_PAGE;
  filters: CronJobFilters = DEFAULT_CRON_FILTERS;
  sort: { by: CronSortKey; dir: 'asc' | 'desc' } = { by: 'nextRunAtMs', dir: 'asc' };
  runs: PagedList = EMPTY_PAGE;
  /** The job whose runs are shown; null: all jobs. */
  runsJobId: string | null = null;
  form: CronForm = EMPTY_CRON_FORM;
  formErrors: CronFormErrors = {};
  /** The job the form edits; null: the form adds a new one. */
  editingId: string | null = null;
  /** That job as the gateway last listed it: what an edit's patch leaves alone stays as it holds. */
  private editingJob: Json | null = null;
  /** The form as last filled (empty or from a job): it is unsaved while `form` is another. */
  formBaseline: CronForm = EMPTY_CRON_FORM;
  /** The form's add or save is in flight; the form is read-only meanwhile, so nothing typed is lost. */
  submitting = false;
  /** Asks before another job's edit drops unsaved form input. */
  readonly question: DiscardQuestion;
  deliveryChannels: string[] = ['last'];
  /** The delivery channels' latest request (a follow-up load may overlap the one before). */
  private readonly channelRequests = new LatestRequest();
  protected override readonly subject = 'cron status';
  /** How many requests replaced each list so far: an answer to any but the last is dropped. */
  private readonly listRequests: Record<ListName, number> = { jobs: 0, runs: 0 };

  load(): Promise<boolean> {
    return this.run(async (client) => (await Promise.all([this.fetchAll(client), this.loadDeliveryChannels(client)]))[0], { followUp: true });
  }

  protected override reload(client: GatewayRequester): Promise<() => void> {
    return this.fetchAll(client);
  }

  // The status and both lists are shown together, or nothing when one fails
  // (a missing scope has cleared the view; a list answered after that must
  // not fill it again).
  private readonly fetchAll = async (client: GatewayRequester): Promise<() => void> => {
    const [status, showJobs, showRuns] = await Promise.all([cronStatus(client), this.firstPage('jobs', client), this.firstPage('runs', client)]);
    return () => {
      this.status = isPlainObject(status) ? status : null;
      showJobs();
      showRuns();
    };
  };

  private fetchPage(list: ListName, client: GatewayRequester, offset: number): Promise<unknown> {
    return list === 'jobs' ? this.fetchJobs(client, offset) : this.fetchRuns(client, offset);
  }

  // Asks for the list's first page; answers what puts it in place of the
  // shown one. A newer request for the list supersedes this one: its late
  // answer, or failure, then counts for nothing (another job's runs must not
  // replace the chosen job's).
  private async firstPage(list: ListName, client: GatewayRequester): Promise<() => void> {
    const request = ++this.listRequests[list];
    const superseded = () => request !== this.listRequests[list];
    let answer: unknown;
    try {
      answer = await this.fetchPage(list, client, 0);
    } catch (error) {
      if (superseded()) return () => {};
      throw error;
    }
    return () => {
      if (superseded()) return;
      this[list] = pageOf(answer, list, []);
      if (list === 'jobs') this.followEditedJob();
    };
  }

  private replaceList(list: ListName): Promise<boolean> {
    return this.run((client) => this.firstPage(list, client), { evenWhileLoading: true, kind: list });
  }

  // The list's next page after the shown entries; dropped when the list was
  // replaced, or asked for anew, meanwhile.
  private loadMore(list: ListName): Promise<boolean> {
    const shown = this[list];
    const offset = shown.nextOffset;
    if (offset === null) return Promise.resolve(false);
    const request = this.listRequests[list];
    return this.run(async (client) => {
      const answer = await this.fetchPage(list, client, offset);
      return () => {
        if (request !== this.listRequests[list] || this[list] !== shown) return;
        this[list] = pageOf(answer, list, shown.entries);
        if (list === 'jobs') this.followEditedJob();
      };
    }, { kind: list });
  }

  protected override clearData(): void {
    this.status = null;
    this.jobs = EMPTY_PAGE;
    this.runs = EMPTY_PAGE;
  }

  // ---- the job list

  setFilters(change: Partial<CronJobFilters>): Promise<boolean> {
    this.filters = { ...this.filters, ...change };
    return this.replaceList('jobs');
  }

  /** The same column flips the direction; another starts ascending. */
  sortBy(by: CronSortKey): Promise<boolean> {
    this.sort = { by, dir: this.sort.by === by && this.sort.dir === 'asc' ? 'desc' : 'asc' };
    return this.replaceList('jobs');
  }

  loadMoreJobs(): Promise<boolean> {
    return this.loadMore('jobs');
  }

  private fetchJobs(client: GatewayRequester, offset: number) {
    return cronList(client, {
      includeDisabled: true,
      limit: CRON_PAGE_SIZE,
      offset,
      ...this.filters,
      query: this.filters.query.trim(),
      sortBy: this.sort.by,
      sortDir: this.sort.dir,
    });
  }

  // ---- runs

  /** The history of one job, or of all jobs with null. */
  showRuns(jobId: string | null): Promise<boolean> {
    this.runsJobId = jobId;
    return this.replaceList('runs');
  }

  loadMoreRuns(): Promise<boolean> {
    return this.loadMore('runs');
  }

  private fetchRuns(client: GatewayRequester, offset: number) {
    const scope = this.runsJobId === null ? { scope: 'all' } : { scope: 'job', id: this.runsJobId };
    return cronRuns(client, { ...scope, limit: CRON_PAGE_SIZE, offset });
  }

  private async loadDeliveryChannels(client: GatewayRequester): Promise<void> {
    const latest = this.channelRequests.begin();
    try {
      const answer = await channelsStatus(client, { probe: false });
      if (latest()) this.deliveryChannels = deliveryChannelsOf(answer);
    } catch {
      // The form still offers the last channel; the channel view shows why.
    }
  }

  constructor(host: ViewHost) {
    super(host);
    this.question = new DiscardQuestion(host);
  }

  /** Another gateway: its jobs are not those edited. Answers whether unsaved form input was dropped. */
  forgetGateway(): boolean {
    const unsaved = this.formDirty();
    this.question.cancel();
    this.resetForm();
    this.clearData();
    return unsaved;
  }

  // ---- the form

  formDirty(): boolean {
    return this.form !== this.formBaseline;
  }

  /** The user's choice of a job to edit: unsaved form input goes only once confirmed. */
  chooseJob(job: Json): Promise<void> {
    return this.question.ask(this.formDirty(), () => this.edit(job));
  }

  updateForm(change: Partial<CronForm>): void {
    if (this.submitting) return;
    this.form = { ...this.form, ...change };
    this.host.requestUpdate();
  }

  edit(job: Json): void {
    this.form = formFromJob(job);
    this.formBaseline = this.form;
    this.formErrors = {};
    this.editingId = typeof job.id === 'string' ? job.id : null;
    this.editingJob = job;
    this.host.requestUpdate();
  }

  // The edited job as listed anew (enabled in the list, changed by another
  // client): the fields the user has not touched follow it.
  private followEditedJob(): void {
    const listed = this.editingId === null ? undefined : this.jobs.entries.find((job) => job.id === this.editingId);
    if (!listed || listed === this.editingJob) return;
    const updated = formFromJob(listed);
    this.form = formFollowingStored(this.formBaseline, this.form, updated);
    this.formBaseline = updated;
    this.editingJob = listed;
  }

  resetForm(): void {
    this.form = EMPTY_CRON_FORM;
    this.formBaseline = EMPTY_CRON_FORM;
    this.formErrors = {};
    this.editingId = null;
    this.editingJob = null;
    this.host.requestUpdate();
  }

  /**
   * Adds the job, or saves the one being edited with only what the user
   * changed in the form; a form with problems sends nothing.
   */
  submit(): Promise<boolean> {
    const id = this.editingId;
    this.formErrors = id === null ? cronFormErrors(this.form) : cronEditErrors(this.formBaseline, this.form);
    if (Object.keys(this.formErrors).length > 0) {
      this.host.requestUpdate();
      return Promise.resolve(false);
    }
    const job = id === null ? cronJobFromForm(this.form) : cronPatchFromForm(this.formBaseline, this.form, this.editingJob ?? {});
    if (id !== null && Object.keys(job).length === 0) {
      this.resetForm();
      return Promise.resolve(true);
    }
    const submitted = this.form;
    this.submitting = true;
    return this.act(async (client) => {
      if (id === null) await cronAdd(client, job);
      else await cronUpdate(client, { id, patch: job });
      // Another job the user chose to edit meanwhile stays in the form (the
      // saved one again would show what the save replaced).
      if (this.form === submitted || this.editingId === id) this.resetForm();
    }).finally(() => {
      this.submitting = false;
      this.host.requestUpdate();
    });
  }

  setEnabled(id: string, enabled: boolean): Promise<boolean> {
    return this.act((client) => cronUpdate(client, { id, patch: { enabled } }));
  }

  remove(id: string): Promise<boolean> {
    return this.act(async (client) => {
      await cronRemove(client, { id });
      if (this.editingId === id) this.resetForm();
    });
  }

  runNow(id: string): Promise<boolean> {
    return this.act((client) => cronRun(client, { id, mode: 'force' }));
  }

}
