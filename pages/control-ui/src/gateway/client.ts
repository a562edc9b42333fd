// GatewayBrowserClient: the control UI's client of the gateway's WebSocket
// protocol. It keeps one socket at a time (socket.ts runs its handshake),
// requests by id, the event sequence check, the device-token retry and the
// reconnect schedule. A stopped client never reopens. In the client's window
// a loopback gateway gets a socket and the credentials only once the client
// confirms it as its own (desktop/gateway-gate.ts).
import { ReconnectBackoff } from './backoff';
import { UNCONFIRMED_GATEWAY_TEXT, desktopGatewayGate } from '../desktop/gateway-gate';
import type { GatewayGate } from '../desktop/gateway-gate';
import { usableStorage } from '../settings/browser-storage';
import { buildConnectPlan } from './connect-plan';
import type { ConnectPlan } from './connect-plan';
import { shouldArmDeviceTokenRetry } from './credentials';
import { clearDeviceAuthToken, storeDeviceAuthToken } from './device-auth-store';
import { GatewayRequestError, TERMINAL_CONNECT_CODES, detailCodeOf } from './errors';
import { readHello } from './hello';
import { CONNECT_ROLE, requestFrameText } from './messages';
import type { GatewayEventFrame, GatewayHello, GatewayInboundFrame } from './messages';
import { PendingRequests } from './pending-requests';
import { GatewaySocket } from './socket';
import { randomUuid } from './uuid';

export interface GatewayConnectError {
  code: string;
  message: string;
  details: unknown;
}

export interface GatewayCloseInfo {
  code: number;
  reason: string;
  error: GatewayConnectError | null;
}

export interface GatewayGap {
  expected: number;
  received: number;
}

export interface GatewayClientOptions {
  url: string;
  token?: string;
  password?: string;
  clientName?: string;
  clientVersion?: string;
  platform?: string;
  mode?: string;
  instanceId?: string;
  /** Who must confirm the gateway first; by default the desktop client's gate for the URL, null for none. */
  gate?: GatewayGate | null;
  onHello?: (hello: GatewayHello) => void;
  onClose?: (info: GatewayCloseInfo) => void;
  onEvent?: (event: GatewayEventFrame) => void;
  onGap?: (gap: GatewayGap) => void;
}

// What every gateway call goes through (methods.ts takes this).
export interface GatewayRequester {
  request<T = unknown>(method: string, params?: object): Promise<T>;
}

const CONNECT_FAILED_CLOSE_CODE = 4008;
/** Why an attempt ended without a word to the gateway. */
export const UNCONFIRMED_GATEWAY_REASON = UNCONFIRMED_GATEWAY_TEXT;

/** A request while the socket is not open fails with this. */
export const NOT_CONNECTED_TEXT = 'gateway not connected';

function nonEmpty(text: string | undefined): string | null {
  const trimmed = text?.trim() ?? '';
  return trimmed === '' ? null : trimmed;
}

export class GatewayBrowserClient implements GatewayRequester {
  private socket: GatewaySocket | null = null;
  private readonly pending = new PendingRequests();
  private closed = true;
  private lastSeq: number | null = null;
  private socketTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly backoff = new ReconnectBackoff();
  private pendingDeviceTokenRetry = false;
  private deviceTokenRetryBudgetUsed = false;
  private pendingConnectError: GatewayConnectError | null = null;
  private readonly gate: GatewayGate | null;
  // Counts socket attempts, so that a confirmation for an earlier one opens nothing.
  private attempt = 0;

  constructor(private readonly options: GatewayClientOptions) {
    this.gate = options.gate !== undefined ? options.gate : desktopGatewayGate(options.url);
  }

  start(): void {
    this.closed = false;
    this.scheduleSocket(0);
  }

  stop(): void {
    this.closed = true;
    this.attempt += 1;
    this.clearSocketTimer();
    const socket = this.socket;
    this.socket = null;
    socket?.close();
    this.pendingConnectError = null;
    this.pendingDeviceTokenRetry = false;
    this.deviceTokenRetryBudgetUsed = false;
    this.backoff.forgetHello();
    this.pending.rejectAll(new Error('gateway client stopped'));
  }

  // Open means the socket is open, not that the hello has arrived.
  get connected(): boolean {
    return this.socket?.isOpen ?? false;
  }

  request<T = unknown>(method: string, params: object = {}): Promise<T> {
    const socket = this.socket;
    if (!socket?.isOpen) return Promise.reject(new Error(NOT_CONNECTED_TEXT));
    const id = randomUuid();
    const response = this.pending.add<T>(id);
    socket.send(requestFrameText(id, method, params));
    return response;
  }

  // ---- socket and handshake

  private scheduleSocket(delayMs: number): void {
    this.clearSocketTimer();
    this.socketTimer = setTimeout(() => {
      this.socketTimer = null;
      this.openSocket();
    }, delayMs);
  }

  private clearSocketTimer(): void {
    if (this.socketTimer !== null) clearTimeout(this.socketTimer);
    this.socketTimer = null;
  }

  private openSocket(): void {
    if (this.closed) return;
    const attempt = ++this.attempt;
    const gate = this.gate;
    if (!gate) {
      this.createSocket(null);
      return;
    }
    void gate.confirm().then((confirmed) => {
      if (this.closed || attempt !== this.attempt) return;
      if (confirmed === null) this.refuseUnconfirmed();
      else this.createSocket(confirmed);
    });
  }

  // Nothing was opened: the attempt counts as a close and the schedule goes on.
  private refuseUnconfirmed(): void {
    this.options.onClose?.({ code: CONNECT_FAILED_CLOSE_CODE, reason: UNCONFIRMED_GATEWAY_REASON, error: null });
    this.scheduleReconnect();
  }

  // `confirmed`: the gateway the gate confirmed before this socket was opened.
  private createSocket(confirmed: string | null): void {
    // Callbacks of a socket this client has let go of are ignored.
    const socket: GatewaySocket = new GatewaySocket(this.options.url, {
      connectDue: (nonce) => {
        if (this.socket === socket) void this.connectIfStillConfirmed(socket, nonce, confirmed);
      },
      frame: (frame) => {
        if (this.socket === socket) this.handleFrame(frame);
      },
      closed: (code, reason) => {
        if (this.socket === socket) this.handleClose(code, reason);
      },
    });
    this.socket = socket;
  }

  // The same gateway confirmed before the socket opened and now: that process
  // held the port throughout, so this socket reached it. Anything else closes
  // the socket before a word of the connect request (token, device signature).
  private async connectIfStillConfirmed(socket: GatewaySocket, nonce: string, confirmed: string | null): Promise<void> {
    if (this.gate && confirmed !== null) {
      const now = await this.gate.confirm();
      if (this.socket !== socket) return;
      if (now !== confirmed) {
        socket.close(CONNECT_FAILED_CLOSE_CODE, UNCONFIRMED_GATEWAY_REASON);
        return;
      }
    }
    await this.sendConnect(socket, nonce);
  }

  private async sendConnect(socket: GatewaySocket, nonce: string): Promise<void> {
    const explicitToken = nonEmpty(this.options.token);
    let plan: ConnectPlan;
    try {
      plan = await buildConnectPlan({
        url: this.options.url,
        pageHref: globalThis.location?.href ?? this.options.url,
        client: {
          id: this.options.clientName ?? 'brimvale-control-ui',
          version: this.options.clientVersion ?? 'control-ui',
          platform: this.options.platform ?? (globalThis.navigator?.platform || 'web'),
          mode: this.options.mode ?? 'webchat',
          instanceId: this.options.instanceId,
        },
        explicitToken,
        password: nonEmpty(this.options.password),
        nonce,
        retryPending: this.pendingDeviceTokenRetry,
        storage: usableStorage('localStorage'),
        userAgent: globalThis.navigator?.userAgent ?? '',
        locale: globalThis.navigator?.language ?? '',
      });
    } catch (error) {
      console.error('[gateway] connect failed:', error);
      if (this.socket === socket) socket.close(CONNECT_FAILED_CLOSE_CODE, 'connect failed');
      return;
    }
    if (this.socket !== socket) return;
    if (plan.consumedRetry) this.pendingDeviceTokenRetry = false;
    try {
      const hello = await this.request<unknown>('connect', plan.params);
      if (this.socket === socket) this.handleHello(readHello(hello), plan);
    } catch (error) {
      if (this.socket === socket) this.handleConnectFailure(error, plan, explicitToken, socket);
    }
  }

  private handleHello(hello: GatewayHello, plan: ConnectPlan): void {
    this.pendingDeviceTokenRetry = false;
    this.deviceTokenRetryBudgetUsed = false;
    const deviceToken = hello?.auth?.deviceToken;
    if (deviceToken && plan.identity) {
      storeDeviceAuthToken(usableStorage('localStorage'), {
        deviceId: plan.identity.deviceId,
        role: hello.auth?.role ?? CONNECT_ROLE,
        token: deviceToken,
        scopes: hello.auth?.scopes ?? [],
        nowMs: Date.now(),
      });
    }
    this.backoff.helloReceived();
    // The page's failure to take the hello is its own: the connection stands.
    try {
      this.options.onHello?.(hello);
    } catch (error) {
      console.error('[gateway] hello handler error:', error);
    }
  }

  private handleConnectFailure(error: unknown, plan: ConnectPlan, explicitToken: string | null, socket: GatewaySocket): void {
    const requestError = error instanceof GatewayRequestError ? error : null;
    const detailCode = detailCodeOf(requestError?.details);
    if (shouldArmDeviceTokenRetry({
      budgetUsed: this.deviceTokenRetryBudgetUsed,
      sentDeviceToken: plan.sentDeviceToken,
      explicitToken,
      hasIdentity: plan.identity !== null,
      storedToken: plan.storedToken,
      trustedUrl: plan.trustedUrl,
      detailCode,
      details: requestError?.details,
    })) {
      this.pendingDeviceTokenRetry = true;
      this.deviceTokenRetryBudgetUsed = true;
    }
    this.pendingConnectError = requestError
      ? { code: requestError.gatewayCode, message: requestError.message, details: requestError.details }
      : null;
    if (plan.canFallBackToSharedToken && plan.identity && detailCode === 'AUTH_DEVICE_TOKEN_MISMATCH') {
      clearDeviceAuthToken(usableStorage('localStorage'), plan.identity.deviceId, CONNECT_ROLE);
    }
    socket.close(CONNECT_FAILED_CLOSE_CODE, 'connect failed');
  }

  // ---- frames

  private handleFrame(frame: GatewayInboundFrame): void {
    if (frame.type === 'res') {
      this.pending.settle(frame);
      return;
    }
    if (typeof frame.seq === 'number') {
      if (this.lastSeq !== null && frame.seq > this.lastSeq + 1) {
        this.options.onGap?.({ expected: this.lastSeq + 1, received: frame.seq });
      }
      this.lastSeq = frame.seq;
    }
    try {
      this.options.onEvent?.(frame);
    } catch (error) {
      console.error('[gateway] event handler error:', error);
    }
  }

  // ---- close and reconnect

  private handleClose(code: number, reason: string): void {
    const error = this.pendingConnectError;
    this.pendingConnectError = null;
    this.socket = null;
    this.pending.rejectAll(new Error(`gateway closed (${code}): ${reason}`));
    this.options.onClose?.({ code, reason, error });
    if (!this.isTerminal(error)) this.scheduleReconnect();
  }

  private isTerminal(error: GatewayConnectError | null): boolean {
    const code = detailCodeOf(error?.details);
    if (code === null) return false;
    if (TERMINAL_CONNECT_CODES.has(code)) return true;
    return code === 'AUTH_TOKEN_MISMATCH' && this.deviceTokenRetryBudgetUsed && !this.pendingDeviceTokenRetry;
  }

  private scheduleReconnect(): void {
    if (this.closed) return;
    this.scheduleSocket(this.backoff.nextDelayMs());
  }
}
