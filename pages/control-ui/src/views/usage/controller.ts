// The usage view's state and loads: sessions and cost over a date range in
// the browser's zone or UTC, the query over the sessions, their totals, the
// export of the shown rows and one session's detail. No DOM.
import type { GatewayRequester } from '../../gateway/client';
import { sessionsUsage, sessionsUsageLogs, sessionsUsageTimeseries, usageCost } from '../../gateway/methods';
import { ownText, type OwnText } from '../../i18n/i18n';
import { ViewController, errorText, type ViewHost } from '../view-controller';
import { isTimeZoneParamsRefusal, rememberUnsupportedGateway, unsupportedGatewayKeys, usageGatewayKey } from './date-params';
import { dateText, dayStartMs, timeZoneParams, type UsageTimeZone } from './time-zone';
import {
  readCostSummary, readUsageLogs, readUsagePoints, readUsageSessions,
  type CostSummary, type DayUsage, type UsageLogEntry, type UsagePoint, type UsageSession,
} from './usage-data';
import { usageExportFile, type ExportFile, type ExportFormat } from './usage-export';
import { matchesQuery, parseUsageQuery, type QueryKey, type QueryTerm } from './usage-query';
import { dailyTotals, sortSessions, totalsOf, type UsageSort, type UsageSortKey, type UsageTotals } from './usage-totals';

/** Sessions asked for at most, each with its context weight. */
export const USAGE_SESSION_LIMIT = 1000;
/** Log lines asked for in a session's detail. */
export const USAGE_LOG_LIMIT = 1000;
/** A date change reloads this long after the last change. */
export const DATE_RELOAD_DELAY_MS = 400;
const DEFAULT_RANGE_DAYS = 7;

/** What the usage view needs of the page besides the client: the gateway it talks to. */
export interface UsageHost extends ViewHost {
  readonly settings: { readonly gatewayUrl: string };
}

export interface SessionDetail {
  key: string;
  loading: boolean;
  error: string | null;
  points: UsagePoint[];
  logs: UsageLogEntry[];
}

export class UsageController extends ViewController {
  protected override readonly subject = 'usage';

  timeZone: UsageTimeZone = 'local';
  startDate: string;
  endDate: string;
  /**
   * True once the user chose a date: the range then stays as chosen. Until
   * then it is the last seven days up to today, taken again at every load,
   * as the page may stay open for days.
   */
  rangeChosen = false;
  sessions: UsageSession[] | null = null;
  cost: CostSummary | null = null;
  /** False when the last load went out without the time-zone members (the gateway refused them). */
  timeZoneSent = true;
  query = '';
  queryError: OwnText | null = null;
  sort: UsageSort = { key: 'cost', descending: true };
  detail: SessionDetail | null = null;

  private terms: QueryTerm[] = [];
  private detailGeneration = 0;
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    protected override readonly host: UsageHost,
    private readonly pageHref: () => string = () => globalThis.location?.href ?? 'http://localhost/',
  ) {
    super(host);
    [this.startDate, this.endDate] = defaultRange(new Date(), this.timeZone);
  }

  /** The tab's refresh: sessions and cost of the range. */
  load(): Promise<void> {
    return this.loadRange({});
  }

  setStartDate(date: string): void {
    this.startDate = date;
    this.rangeChosen = true;
    this.reloadAfterDateChange();
  }

  setEndDate(date: string): void {
    this.endDate = date;
    this.rangeChosen = true;
    this.reloadAfterDateChange();
  }

  /** Days are counted in the other zone from now on; the range stays. */
  setTimeZone(zone: UsageTimeZone): void {
    if (zone === this.timeZone) return;
    this.timeZone = zone;
    void this.loadRange({ evenWhileLoading: true });
  }

  setQuery(query: string): void {
    this.query = query;
    const parsed = parseUsageQuery(query);
    // An unreadable query keeps the rows of the last readable one.
    if (parsed.ok) this.terms = parsed.terms;
    this.queryError = parsed.ok ? null : parsed.error;
    this.host.requestUpdate();
  }

  /** Adds `key:value` to the query (a value with spaces quoted). */
  addFilter(key: QueryKey, value: string): void {
    const term = `${key}:${/\s/.test(value) ? `"${value}"` : value}`;
    this.setQuery(this.query.trim() === '' ? term : `${this.query.trim()} ${term}`);
  }

  /** The same column again turns the order around. */
  setSort(key: UsageSortKey): void {
    this.sort = { key, descending: this.sort.key === key ? !this.sort.descending : true };
    this.host.requestUpdate();
  }

  /** The session rows the table shows, in its order. */
  shownSessions(): UsageSession[] {
    return sortSessions((this.sessions ?? []).filter((session) => matchesQuery(session, this.terms)), this.sort);
  }

  /** Totals of `rows` (the shown rows by default). */
  totals(rows = this.shownSessions()): UsageTotals {
    return totalsOf(rows);
  }

  /** Day by day over the chosen dates, of `rows` (the shown rows by default). */
  days(rows = this.shownSessions()): DayUsage[] {
    return dailyTotals(rows, this.startDate, this.endDate);
  }

  /** The shown rows as a file. */
  exportFile(format: ExportFormat): ExportFile {
    return usageExportFile(this.shownSessions(), format, this.startDate, this.endDate);
  }

  /** Opens a session's detail (its time series and logs); null closes it. */
  async selectSession(key: string | null): Promise<void> {
    const mine = ++this.detailGeneration;
    const client = this.client();
    if (key === null || !client) {
      this.detail = null;
      this.host.requestUpdate();
      return;
    }
    this.detail = { key, loading: true, error: null, points: [], logs: [] };
    this.host.requestUpdate();
    try {
      const [series, logs] = await Promise.all([
        sessionsUsageTimeseries(client, { key }),
        sessionsUsageLogs(client, { key, limit: USAGE_LOG_LIMIT }),
      ]);
      if (mine !== this.detailGeneration) return;
      this.detail = { key, loading: false, error: null, points: readUsagePoints(series), logs: readUsageLogs(logs) };
    } catch (error) {
      if (mine !== this.detailGeneration) return;
      this.detail = { key, loading: false, error: errorText(error), points: [], logs: [] };
    }
    this.host.requestUpdate();
  }

  private cancelDateReload(): void {
    if (this.reloadTimer !== null) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
  }

  protected override clearData(): void {
    this.sessions = null;
    this.cost = null;
    this.detail = null;
  }

  private reloadAfterDateChange(): void {
    this.cancelDateReload();
    this.host.requestUpdate();
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.loadRange({ evenWhileLoading: true });
    }, DATE_RELOAD_DELAY_MS);
  }

  private async loadRange(options: { evenWhileLoading?: boolean }): Promise<void> {
    if (!this.rangeChosen) [this.startDate, this.endDate] = defaultRange(new Date(), this.timeZone);
    const rangeError = this.rangeError();
    if (rangeError !== null) {
      // The range in flight is no longer the one asked for.
      this.supersede();
      this.error = rangeError;
      this.host.requestUpdate();
      return;
    }
    await this.run(async (client) => {
      const result = await this.fetchUsage(client);
      return () => {
        this.sessions = readUsageSessions(result.sessions);
        this.cost = readCostSummary(result.cost);
        this.timeZoneSent = result.timeZoneSent;
      };
    }, options);
  }

  /**
   * Both calls with the time-zone members, unless this gateway refused them
   * before; a refusal now is remembered and both go again without them.
   */
  private async fetchUsage(client: GatewayRequester): Promise<{ sessions: unknown; cost: unknown; timeZoneSent: boolean }> {
    const gatewayKey = usageGatewayKey(this.host.settings.gatewayUrl, this.pageHref());
    const range = { startDate: this.startDate, endDate: this.endDate };
    const both = (zone: object) => Promise.all([
      sessionsUsage(client, { ...range, ...zone, limit: USAGE_SESSION_LIMIT, includeContextWeight: true }),
      usageCost(client, { ...range, ...zone }),
    ]);
    if (unsupportedGatewayKeys().includes(gatewayKey)) {
      const [sessions, cost] = await both({});
      return { sessions, cost, timeZoneSent: false };
    }
    try {
      const [sessions, cost] = await both(timeZoneParams(this.timeZone, new Date()));
      return { sessions, cost, timeZoneSent: true };
    } catch (error) {
      if (!isTimeZoneParamsRefusal(error)) throw error;
      rememberUnsupportedGateway(gatewayKey);
      const [sessions, cost] = await both({});
      return { sessions, cost, timeZoneSent: false };
    }
  }

  private rangeError(): OwnText | null {
    const start = dayStartMs(this.startDate, 'utc');
    const end = dayStartMs(this.endDate, 'utc');
    if (start === null || end === null) return ownText('usage.range.missing');
    return start > end ? ownText('usage.range.reversed') : null;
  }
}

/** The last seven days up to today in the zone. */
function defaultRange(now: Date, zone: UsageTimeZone): [string, string] {
  const end = dateText(now, zone);
  const startMs = (dayStartMs(end, 'utc') ?? now.getTime()) - (DEFAULT_RANGE_DAYS - 1) * 86_400_000;
  return [dateText(new Date(startMs), 'utc'), end];
}
