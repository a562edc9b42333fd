// The hosted service's model list, page-wide: at most one load at a time,
// from the active host. A primary host that cannot be reached hands over to
// the fallback host at once, and a timer probes the primary host every five
// minutes until it answers again.
import { hostedModelListUrl, type HostedServiceHosts } from './hosted-service';
import { hostedModelOption, type HostedModelOption } from './hosted-model-option';
import { isPlainObject } from '../../settings/browser-storage';

export const PRIMARY_REPROBE_INTERVAL_MS = 300_000;
export const PRIMARY_REPROBE_TIMEOUT_MS = 5_000;

export interface HostedModelListDeps {
  fetch: typeof fetch;
  hosts: HostedServiceHosts;
  /** Every load's end: the tab re-renders. */
  onChange: () => void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** One option per text id of the answer's `data`, in order, each id once. */
export function optionsFromModelList(body: unknown): HostedModelOption[] {
  const data = isPlainObject(body) && Array.isArray(body.data) ? body.data : [];
  const ids = data.map((entry) => (isPlainObject(entry) ? entry.id : undefined)).filter((id): id is string => typeof id === 'string' && id !== '');
  return [...new Set(ids)].map(hostedModelOption);
}

export class HostedModelList {
  activeHost: string;
  models: HostedModelOption[] = [];
  loading = false;
  error: string | null = null;
  private pending: Promise<void> | null = null;
  private reprobeTimer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: HostedModelListDeps) {
    this.activeHost = deps.hosts.primary;
  }

  get reprobing(): boolean {
    return this.reprobeTimer !== null;
  }

  /** Starts a load unless one runs; resolves when the running load ends. */
  load(): Promise<void> {
    if (this.pending) return this.pending;
    this.loading = true;
    this.error = null;
    this.pending = this.fetchWithFallback().finally(() => {
      this.pending = null;
      this.loading = false;
      this.deps.onChange();
    });
    return this.pending;
  }

  /** The refresh button and "重试": an empty list and no error until the new load ends. */
  reload(): Promise<void> {
    this.models = [];
    this.error = null;
    return this.load();
  }

  /** Stops the re-probe timer (a page's end, a test's). */
  dispose(): void {
    if (this.reprobeTimer !== null) clearInterval(this.reprobeTimer);
    this.reprobeTimer = null;
  }

  private async fetchWithFallback(): Promise<void> {
    try {
      this.models = await this.fetchList(this.activeHost);
      return;
    } catch (error) {
      if (this.activeHost !== this.deps.hosts.primary) {
        this.error = messageOf(error);
        return;
      }
    }
    this.switchToFallback();
    try {
      this.models = await this.fetchList(this.activeHost);
    } catch (error) {
      this.error = messageOf(error);
    }
  }

  private async fetchList(host: string): Promise<HostedModelOption[]> {
    const response = await this.deps.fetch(hostedModelListUrl(host), { method: 'GET', credentials: 'omit' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return optionsFromModelList(await response.json());
  }

  private switchToFallback(): void {
    this.activeHost = this.deps.hosts.fallback;
    this.reprobeTimer ??= setInterval(() => void this.probePrimary(), PRIMARY_REPROBE_INTERVAL_MS);
  }

  private async probePrimary(): Promise<void> {
    const abort = new AbortController();
    const timeout = setTimeout(() => abort.abort(), PRIMARY_REPROBE_TIMEOUT_MS);
    try {
      const response = await this.deps.fetch(hostedModelListUrl(this.deps.hosts.primary), {
        method: 'GET',
        credentials: 'omit',
        signal: abort.signal,
      });
      if (response.ok && this.reprobing) {
        this.activeHost = this.deps.hosts.primary;
        this.dispose();
      }
    } catch {
      // Still unreachable: the next tick tries again.
    } finally {
      clearTimeout(timeout);
    }
  }
}
