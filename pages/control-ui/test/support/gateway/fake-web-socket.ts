// Test double of the browser's WebSocket: tests install it as the global
// WebSocket, then play the gateway's side on each instance (open, frames,
// close) and read what the client sent.
import type { GatewayEventFrame, GatewayRequestFrame } from '../../../src/gateway/messages';

type Listener = (event: unknown) => void;

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  static instances: FakeWebSocket[] = [];

  readyState = FakeWebSocket.CONNECTING;
  readonly sent: string[] = [];
  readonly createdAtMs = Date.now();
  closedByClient: { code?: number; reason?: string } | null = null;
  private readonly listeners = new Map<string, Listener[]>();

  constructor(readonly url: string) {
    FakeWebSocket.instances.push(this);
  }

  static reset(): void {
    FakeWebSocket.instances = [];
  }

  static latest(): FakeWebSocket {
    const socket = FakeWebSocket.instances.at(-1);
    if (!socket) throw new Error('no socket was opened');
    return socket;
  }

  addEventListener(type: string, listener: Listener): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  send(text: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('send on a socket that is not open');
    this.sent.push(text);
  }

  // The client's close: the close event follows with its code, as the
  // browser reports a close the page started.
  close(code?: number, reason?: string): void {
    if (this.readyState >= FakeWebSocket.CLOSING) return;
    this.closedByClient = { code, reason };
    this.readyState = FakeWebSocket.CLOSING;
    queueMicrotask(() => this.serverClose(code ?? 1005, reason ?? ''));
  }

  // ---- the gateway's side

  open(): void {
    this.readyState = FakeWebSocket.OPEN;
    this.emit('open', {});
  }

  receive(frame: unknown): void {
    this.emit('message', { data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  event(event: string, payload: unknown, seq?: number): void {
    const frame: GatewayEventFrame = { type: 'event', event, payload };
    if (seq !== undefined) frame.seq = seq;
    this.receive(frame);
  }

  respond(request: GatewayRequestFrame, result: { payload?: unknown; error?: unknown }): void {
    this.receive(result.error === undefined
      ? { type: 'res', id: request.id, ok: true, payload: result.payload }
      : { type: 'res', id: request.id, ok: false, error: result.error });
  }

  serverClose(code: number, reason = ''): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    this.emit('close', { code, reason });
  }

  requests(): GatewayRequestFrame[] {
    return this.sent.map((text) => JSON.parse(text) as GatewayRequestFrame);
  }

  request(method: string): GatewayRequestFrame | undefined {
    return this.requests().find((r) => r.method === method);
  }

  private emit(type: string, event: unknown): void {
    for (const listener of this.listeners.get(type) ?? []) listener(event);
  }
}
