// The overview's state: the gateway access form (applied on Connect), the
// language, and one slot per gateway answer. The loads run in parallel and
// each fails alone: a failed one keeps its error in its own slot and the
// others still show.
import type { GatewayRequester } from '../../gateway/client';
import type { GatewayHello } from '../../gateway/messages';
import {
  channelsStatus,
  cronList,
  cronStatus,
  health,
  lastHeartbeat,
  logsTail,
  modelsList,
  sessionsList,
  sessionsUsage,
  skillsStatus,
  status,
  systemPresence,
  usageCost,
} from '../../gateway/methods';
import { i18n } from '../../i18n/i18n';
import { isSupportedLocale } from '../../i18n/locales';
import { isPlainObject } from '../../settings/browser-storage';
import type { UiSettings } from '../../settings/ui-settings';
import { dateText } from '../usage/time-zone';
import { ViewController, errorText, type ViewHost } from '../view-controller';
import { logLines, overviewHints, type OverviewHint } from './overview-summary';

/** What the overview needs of the page: its settings, its connection, and Connect. */
export interface OverviewHost extends ViewHost {
  readonly settings: UiSettings;
  applySettings(next: UiSettings): void;
  /** The log-in password, kept in memory only. */
  password: string;
  connect(): void;
  /** Runs `connect` once nothing unsaved would be lost by connecting to `gatewayUrl`, or once the user confirms the loss. */
  confirmConnect(gatewayUrl: string, connect: () => void): void;
  readonly hello: GatewayHello | null;
  /** When the hello arrived, by the page's clock. */
  readonly helloAtMs: number | null;
  /** The detail code of the last connection error, for the hints. */
  readonly connection: { readonly lastErrorCode: string | null };
}

export interface AccessDraft {
  gatewayUrl: string;
  token: string;
  password: string;
  sessionKey: string;
}

export interface Slot {
  data: unknown;
  error: string | null;
}

const LOG_LIMIT = 100;
const USAGE_DAYS = 7;

// The week up to today, without time-zone members: the usage view knows
// which gateways take them; the overview only needs a total.
function usageRange(nowMs: number) {
  const day = (ms: number) => dateText(new Date(ms), 'local');
  return { startDate: day(nowMs - (USAGE_DAYS - 1) * 86_400_000), endDate: day(nowMs) };
}

export type OverviewSource =
  | 'channels' | 'presence' | 'sessions' | 'cronStatus' | 'cronList' | 'status' | 'health'
  | 'models' | 'heartbeat' | 'skills' | 'usage' | 'cost' | 'logs';

export class OverviewController extends ViewController {
  slots: Partial<Record<OverviewSource, Slot>> = {};
  /** The access form as typed; null until the user changes it (then the settings show). */
  draft: AccessDraft | null = null;
  logLines: string[] = [];
  private logCursor: number | undefined;

  constructor(protected override readonly host: OverviewHost) {
    super(host);
  }

  private readonly loaders: Record<OverviewSource, (client: GatewayRequester) => Promise<unknown>> = {
    channels: (c) => channelsStatus(c, { probe: false }),
    presence: (c) => systemPresence(c),
    sessions: (c) => sessionsList(c, { includeGlobal: false, includeUnknown: false }),
    cronStatus: (c) => cronStatus(c),
    cronList: (c) => cronList(c, { includeDisabled: false, limit: 1, offset: 0, sortBy: 'nextRunAtMs', sortDir: 'asc' }),
    status: (c) => status(c),
    health: (c) => health(c),
    models: (c) => modelsList(c),
    heartbeat: (c) => lastHeartbeat(c),
    skills: (c) => skillsStatus(c, {}),
    usage: (c) => sessionsUsage(c, { ...usageRange(Date.now()), limit: 1000, includeContextWeight: false }),
    cost: (c) => usageCost(c, usageRange(Date.now())),
    logs: (c) => this.tailLogs(c),
  };

  load(): Promise<boolean> {
    return this.run(async (client, current) => {
      await Promise.all(Object.entries(this.loaders).map(async ([source, loader]) => {
        let slot: Slot;
        try {
          slot = { data: await loader(client), error: null };
        } catch (error) {
          slot = { data: null, error: errorText(error) };
        }
        if (current()) this.slots = { ...this.slots, [source]: slot };
      }));
    });
  }

  protected override clearData(): void {
    this.slots = {};
    this.logLines = [];
  }

  slot(source: OverviewSource): Slot | undefined {
    return this.slots[source];
  }

  // The tail goes on from the last cursor; a reset by the gateway (a new
  // file) starts the lines afresh. Only the last 100 are kept.
  private async tailLogs(client: GatewayRequester): Promise<unknown> {
    const result = await logsTail(client, { ...(this.logCursor !== undefined ? { cursor: this.logCursor } : {}), limit: LOG_LIMIT, maxBytes: 50_000 });
    const record = isPlainObject(result) ? result : {};
    if (typeof record.cursor === 'number') this.logCursor = record.cursor;
    const lines = logLines(result);
    this.logLines = (record.reset === true ? lines : [...this.logLines, ...lines]).slice(-LOG_LIMIT);
    return result;
  }

  /** The gateway's uptime at `nowMs` (the hello's, counted on by the page's clock) and the tick interval. */
  helloFacts(nowMs = Date.now()): { uptimeMs: number | null; tickIntervalMs: number | null } {
    const snapshot = this.host.hello?.snapshot;
    const helloUptime = snapshot?.uptimeMs;
    const since = this.host.helloAtMs;
    const uptimeMs = typeof helloUptime === 'number'
      ? helloUptime + (since === null ? 0 : Math.max(0, nowMs - since))
      : null;
    return { uptimeMs, tickIntervalMs: snapshot?.policy?.tickIntervalMs ?? null };
  }

  /** Shows the clock's values anew (the uptime counts on while the tab is shown). */
  repaint(): void {
    this.host.requestUpdate();
  }

  hints(secureContext = globalThis.isSecureContext !== false): OverviewHint[] {
    return overviewHints(this.host.connection.lastErrorCode, secureContext);
  }

  // ---- gateway access

  access(): AccessDraft {
    const { settings, password } = this.host;
    return this.draft ?? { gatewayUrl: settings.gatewayUrl, token: settings.token, password, sessionKey: settings.sessionKey };
  }

  /** Token and password are not asked for when a trusted proxy authenticates. */
  usesTrustedProxy(): boolean {
    return this.host.hello?.snapshot?.authMode === 'trusted-proxy';
  }

  editAccess(change: Partial<AccessDraft>): void {
    this.draft = { ...this.access(), ...change };
    this.host.requestUpdate();
  }

  /**
   * Stores the access form (the password only in memory) and connects with
   * it; when that would drop unsaved edits of another gateway, once the user
   * confirms (declined, the form stays as typed).
   */
  connect(): void {
    const draft = this.access();
    this.host.confirmConnect(draft.gatewayUrl.trim(), () => this.connectWith(draft));
  }

  private connectWith(draft: AccessDraft): void {
    const sessionKey = draft.sessionKey.trim() || this.host.settings.sessionKey;
    this.host.applySettings({ ...this.host.settings, gatewayUrl: draft.gatewayUrl.trim(), token: draft.token.trim(), sessionKey });
    this.host.password = draft.password;
    this.draft = null;
    this.host.connect();
  }

  currentLocale(): string {
    return i18n.getLocale();
  }

  /** Switches the language and stores it as the UI's setting. */
  async setLocale(locale: string): Promise<void> {
    if (!isSupportedLocale(locale)) return;
    await i18n.setLocale(locale);
    if (i18n.getLocale() === locale) this.host.applySettings({ ...this.host.settings, locale });
    this.host.requestUpdate();
  }
}
