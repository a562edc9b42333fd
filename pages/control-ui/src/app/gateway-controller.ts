// The application element's side of the gateway connection: one current
// GatewayBrowserClient at a time, what the hello, a close, a gap and each
// event do to the page's state, the event log and the approval queue. Plain
// TypeScript: the element hosts it, tests drive it with a fake client.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { GatewayBrowserClient } from '../gateway/client';
import type { GatewayClientOptions, GatewayCloseInfo, GatewayGap, GatewayRequester } from '../gateway/client';
import { addApproval, armApprovalRemoval, parseApproval, removeApproval, withoutExpired } from '../gateway/approvals';
import type { ApprovalEntry } from '../gateway/approvals';
import { connectErrorText, detailCodeOf } from '../gateway/errors';
import { prependEvent } from '../gateway/event-log';
import type { EventLogEntry } from '../gateway/event-log';
import type { GatewayEventFrame, GatewayHello, SessionDefaults } from '../gateway/messages';
import { execApprovalResolve, pluginApprovalResolve, sessionsSubscribe } from '../gateway/methods';
import type { ApprovalDecision } from '../gateway/methods';
import { applySessionDefaults } from '../gateway/session-defaults';
import type { SessionKeys } from '../gateway/session-defaults';

// Where the client connects, as the settings hold it.
export interface GatewayAccess {
  gatewayUrl: string;
  token: string;
  password: string;
}

// What the views do when the connection or an event asks them to
// (src/app/view-hooks.ts hands these to the views' controllers).
export interface GatewayViewHooks {
  /** The first step of every hello: the gateway it came from, as the settings named it. */
  enterGateway(gatewayUrl: string): void;
  /** `restarted`: the hello came from a new gateway process, which knows nothing of a run kept here. */
  resumeChatRun(restarted: boolean): void;
  dropQueuedChatMessagesOfCurrentRun(): void;
  sendNextQueuedChatMessage(): void;
  handleChatEvent(payload: unknown): void;
  handleAgentEvent(payload: unknown): void;
  showSessionsError(text: string | null): void;
  loadSessions(): void;
  loadAgentIdentity(): void;
  loadAgents(): void;
  loadHealth(): void;
  loadNodes(options: { quiet: boolean }): void;
  loadDevices(options: { quiet: boolean }): void;
  loadCron(): void;
  /** The hello's presence snapshot or a "presence" event's list. */
  setPresence(list: unknown[]): void;
  refreshActiveTab(): void;
}

export interface GatewayControllerHost extends ReactiveControllerHost {
  readonly clientInstanceId: string;
  readonly tab: string;
  readonly onboarding: boolean;
  readonly viewHooks: GatewayViewHooks;
  gatewayAccess(): GatewayAccess;
  sessionKeys(): SessionKeys;
  // `save`: the stored keys changed and the settings must be written.
  applySessionKeys(keys: SessionKeys, save: boolean): void;
  setLastActiveSessionKey(key: string): void;
}

export type ClientLike = GatewayRequester & { start(): void; stop(): void };
export type ClientFactory = (options: GatewayClientOptions) => ClientLike;

const EVENT_LOG_TABS = new Set(['debug', 'overview']);

/**
 * How much later than before a gateway may seem to have started (its
 * hello's uptime counted back from the page's clock) and still be the same
 * process: the two hellos' travel times differ.
 */
export const RESTART_TOLERANCE_MS = 2_000;

function nonEmpty(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed === '' ? undefined : trimmed;
}

function formatError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Runs one view hook so that its failure, thrown or as a rejected promise,
// is only reported: the connection and the other hooks go on.
function isolated(hook: () => unknown, report: (error: unknown) => void): void {
  try {
    const result = hook();
    if (result instanceof Promise) result.catch(report);
  } catch (error) {
    report(error);
  }
}

export class GatewayController implements ReactiveController {
  client: ClientLike | null = null;
  connected = false;
  hello: GatewayHello | null = null;
  /** When the hello arrived, by the page's clock: its snapshot's times count on from here. */
  helloAtMs: number | null = null;
  /** When the gateway process of the last hello started, by the page's clock; null when no hello told. */
  gatewayStartedAtMs: number | null = null;
  lastError: string | null = null;
  lastErrorCode: string | null = null;
  shutdownMessage: string | null = null;
  debugHealth: unknown = null;
  eventLogBuffer: EventLogEntry[] = [];
  // What the debug and overview tabs show: the buffer as of when one of them
  // was last on screen.
  eventLog: EventLogEntry[] = [];
  approvals: ApprovalEntry[] = [];
  approvalBusy = false;
  approvalError: string | null = null;
  private readonly approvalTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor(
    private readonly host: GatewayControllerHost,
    private readonly createClient: ClientFactory = (options) => new GatewayBrowserClient(options),
  ) {
    host.addController(this);
  }

  hostDisconnected(): void {
    this.client?.stop();
    this.client = null;
    this.connected = false;
    for (const timer of this.approvalTimers) clearTimeout(timer);
    this.approvalTimers.clear();
  }

  // Replaces the client and connects.
  connect(reason: 'initial' | 'seq-gap' = 'initial'): void {
    this.shutdownMessage = null;
    this.lastError = null;
    this.lastErrorCode = null;
    this.hello = null;
    this.connected = false;

    this.approvals = withoutExpired(this.approvals, Date.now());
    this.approvalError = null;
    if (reason === 'seq-gap') this.host.viewHooks.dropQueuedChatMessagesOfCurrentRun();

    const access = this.host.gatewayAccess();
    // Every callback acts only while its client is still the current one.
    const client: ClientLike = this.createClient({
      url: access.gatewayUrl,
      token: nonEmpty(access.token),
      password: nonEmpty(access.password),
      clientName: 'brimvale-control-ui',
      mode: 'webchat',
      instanceId: this.host.clientInstanceId,
      onHello: (hello) => {
        if (this.client === client) this.handleHello(client, hello, access.gatewayUrl);
      },
      onClose: (info) => {
        if (this.client === client) this.handleClose(info);
      },
      onGap: (gap) => {
        if (this.client === client) this.handleGap(gap);
      },
      onEvent: (event) => {
        if (this.client === client) this.handleGatewayEvent(event);
      },
    });
    const previous = this.client;
    this.client = client;
    previous?.stop();
    client.start();
    this.host.requestUpdate();
  }

  // ---- hello, close, gap

  // The hello's steps run in this order, each isolated: a failing view
  // neither closes the connection nor keeps the others from their data.
  private handleHello(client: ClientLike, hello: GatewayHello, gatewayUrl: string): void {
    this.shutdownMessage = null;
    this.connected = true;
    this.lastError = null;
    this.lastErrorCode = null;
    this.hello = hello;
    this.helloAtMs = Date.now();
    const snapshot = hello.snapshot;
    const restarted = this.noteGatewayStart(this.helloAtMs, snapshot?.uptimeMs);
    if (snapshot && 'health' in snapshot) this.debugHealth = snapshot.health;
    const hooks = this.host.viewHooks;
    const steps: [name: string, step: () => unknown][] = [
      ['enterGateway', () => hooks.enterGateway(gatewayUrl)],
      ['setPresence', () => Array.isArray(snapshot?.presence) && hooks.setPresence(snapshot.presence)],
      ['sessionDefaults', () => this.applySessionDefaults(snapshot?.sessionDefaults)],
      ['resumeChatRun', () => hooks.resumeChatRun(restarted)],
      // A run the gateway acknowledged goes on across the reconnect and the
      // queue waits for its end; with no run in flight, what is still queued
      // goes out now, in order.
      ['sendNextQueuedChatMessage', () => hooks.sendNextQueuedChatMessage()],
      // Its failure stays shown until a later subscribe succeeds; a replaced
      // client's answer (its stop rejects the request) changes nothing.
      ['sessions.subscribe', () => sessionsSubscribe(client).then(
        () => this.client === client && hooks.showSessionsError(null),
        (error: unknown) => this.client === client && hooks.showSessionsError(formatError(error)),
      )],
      ['loadAgentIdentity', () => hooks.loadAgentIdentity()],
      ['loadAgents', () => hooks.loadAgents()],
      ['loadHealth', () => hooks.loadHealth()],
      ['loadNodes', () => hooks.loadNodes({ quiet: true })],
      ['loadDevices', () => hooks.loadDevices({ quiet: true })],
      ['refreshActiveTab', () => hooks.refreshActiveTab()],
    ];
    for (const [name, step] of steps) {
      isolated(step, (error) => console.error('[gateway] hello hook error:', name, error));
    }
    this.host.requestUpdate();
  }

  /**
   * Whether the hello came from another gateway process than the last one:
   * it started after that one had already said hello (a restart, in order or
   * after a kill, on the same port). Without an uptime it cannot tell.
   */
  private noteGatewayStart(helloAtMs: number, uptimeMs: unknown): boolean {
    if (typeof uptimeMs !== 'number' || !Number.isFinite(uptimeMs)) return false;
    const startedAtMs = helloAtMs - uptimeMs;
    const previous = this.gatewayStartedAtMs;
    this.gatewayStartedAtMs = startedAtMs;
    return previous !== null && startedAtMs - previous > RESTART_TOLERANCE_MS;
  }

  private applySessionDefaults(defaults: SessionDefaults | undefined): void {
    if (!defaults) return;
    const { storedChanged, ...sessionKeys } = applySessionDefaults(this.host.sessionKeys(), defaults);
    this.host.applySessionKeys(sessionKeys, storedChanged);
  }

  private handleClose({ code, reason, error }: GatewayCloseInfo): void {
    this.connected = false;
    let errorCode = detailCodeOf(error?.details) ?? (typeof error?.code === 'string' ? error.code : null);
    if (code === 1012) {
      // A service restart: only what the "shutdown" event said.
      this.lastError = this.shutdownMessage;
      errorCode = null;
    } else if (error?.message) {
      this.lastError = connectErrorText(error.message, errorCode);
    } else {
      this.lastError = this.shutdownMessage ?? `disconnected (${code}): ${reason || 'no reason'}`;
    }
    this.lastErrorCode = errorCode;
    this.host.requestUpdate();
  }

  private handleGap({ expected, received }: GatewayGap): void {
    this.connect('seq-gap');
    // Set after connect(), which clears the last error, so that the page
    // shows why it reconnects until the next hello.
    this.lastError = `event gap detected (expected seq ${expected}, got ${received}); reconnecting`;
    this.lastErrorCode = null;
    this.host.requestUpdate();
  }

  // ---- events

  handleGatewayEvent(event: GatewayEventFrame): void {
    isolated(() => this.dispatchEvent(event), (error) => this.reportEventError(event, error));
    this.host.requestUpdate();
  }

  private reportEventError(event: GatewayEventFrame, error: unknown): void {
    console.error('[gateway] handleGatewayEvent error:', event.event, error);
  }

  private dispatchEvent(event: GatewayEventFrame): void {
    const now = Date.now();
    this.eventLogBuffer = prependEvent(this.eventLogBuffer, event, now);
    if (EVENT_LOG_TABS.has(this.host.tab)) this.eventLog = this.eventLogBuffer;
    const payload = event.payload as Record<string, unknown> | null | undefined;
    const hooks = this.host.viewHooks;
    // A view's failure is reported under the event's name; the shell's own
    // handling of the event goes on.
    const toView = (hook: () => unknown) => isolated(hook, (error) => this.reportEventError(event, error));
    switch (event.event) {
      case 'agent':
        if (!this.host.onboarding) toView(() => hooks.handleAgentEvent(event.payload));
        return;
      case 'chat':
        toView(() => hooks.handleChatEvent(event.payload));
        if (typeof payload?.sessionKey === 'string') this.host.setLastActiveSessionKey(payload.sessionKey);
        return;
      case 'presence': {
        const list = payload?.presence;
        if (Array.isArray(list)) toView(() => hooks.setPresence(list));
        return;
      }
      case 'shutdown': {
        const reason = typeof payload?.reason === 'string' && payload.reason.trim() !== '' ? payload.reason.trim() : 'gateway stopping';
        const text = typeof payload?.restartExpectedMs === 'number' ? `Restarting: ${reason}` : `Disconnected: ${reason}`;
        this.shutdownMessage = text;
        this.lastError = text;
        this.lastErrorCode = null;
        return;
      }
      case 'sessions.changed':
        toView(() => hooks.loadSessions());
        return;
      case 'cron':
        if (this.host.tab === 'cron') toView(() => hooks.loadCron());
        return;
      case 'device.pair.requested':
      case 'device.pair.resolved':
        toView(() => hooks.loadDevices({ quiet: true }));
        return;
      case 'exec.approval.requested':
      case 'plugin.approval.requested':
        this.queueApproval(parseApproval(event.event.startsWith('exec') ? 'exec' : 'plugin', event.payload), now);
        return;
      case 'exec.approval.resolved':
      case 'plugin.approval.resolved':
        if (typeof payload?.id === 'string') this.approvals = removeApproval(this.approvals, payload.id, now);
        return;
      default:
    }
  }

  private queueApproval(entry: ApprovalEntry | null, now: number): void {
    if (!entry) return;
    this.approvals = addApproval(this.approvals, entry, now);
    this.approvalError = null;
    armApprovalRemoval(entry, this.approvalTimers, () => {
      // This very entry: a newer request with the same id has its own timer.
      this.approvals = this.approvals.filter((e) => e !== entry);
      this.host.requestUpdate();
    });
  }

  // Answers the approval the overlay shows (the newest request).
  async handleExecApprovalDecision(decision: ApprovalDecision): Promise<void> {
    const entry = this.approvals[0];
    const client = this.client;
    if (!client || this.approvalBusy || !entry) return;
    this.approvalBusy = true;
    this.approvalError = null;
    this.host.requestUpdate();
    try {
      const resolve = entry.kind === 'plugin' ? pluginApprovalResolve : execApprovalResolve;
      await resolve(client, { id: entry.id, decision });
      this.approvals = this.approvals.filter((e) => e.id !== entry.id);
    } catch (error) {
      this.approvalError = `Approval failed: ${formatError(error)}`;
    } finally {
      this.approvalBusy = false;
      this.host.requestUpdate();
    }
  }
}
