// One WebSocket attempt and its connect handshake. On open it waits for the
// "connect.challenge" event; its nonce, or 750 ms without one, makes the
// connect request due, at most once per socket. Every other frame goes on to
// the client.
import { parseInboundFrame } from './messages';
import type { GatewayInboundFrame } from './messages';

export const CONNECT_CHALLENGE_WAIT_MS = 750;
const SOCKET_OPEN = 1;

export interface GatewaySocketHandlers {
  // Send the connect request now; the nonce is empty without a challenge.
  connectDue(nonce: string): void;
  frame(frame: GatewayInboundFrame): void;
  closed(code: number, reason: string): void;
}

export class GatewaySocket {
  private readonly socket: WebSocket | null = null;
  private connectSent = false;
  private connectTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(url: string, private readonly handlers: GatewaySocketHandlers) {
    let socket: WebSocket;
    try {
      socket = new WebSocket(url);
    } catch (error) {
      // An address the browser refuses fails like a connection that closed.
      queueMicrotask(() => handlers.closed(1006, error instanceof Error ? error.message : String(error)));
      return;
    }
    this.socket = socket;
    socket.addEventListener('open', () => this.opened());
    socket.addEventListener('message', (event: MessageEvent) => {
      if (typeof event.data === 'string') this.received(event.data);
    });
    socket.addEventListener('close', (event: CloseEvent) => {
      this.clearConnectTimer();
      handlers.closed(event.code, event.reason ?? '');
    });
    // The close event follows every error.
    socket.addEventListener('error', () => {});
  }

  get isOpen(): boolean {
    return this.socket?.readyState === SOCKET_OPEN;
  }

  send(text: string): void {
    this.socket?.send(text);
  }

  close(code?: number, reason?: string): void {
    this.clearConnectTimer();
    this.socket?.close(code, reason);
  }

  private opened(): void {
    this.connectSent = false;
    this.clearConnectTimer();
    this.connectTimer = setTimeout(() => this.sendConnect(''), CONNECT_CHALLENGE_WAIT_MS);
  }

  private received(text: string): void {
    const frame = parseInboundFrame(text);
    if (!frame) return;
    if (frame.type === 'event' && frame.event === 'connect.challenge') {
      const nonce = (frame.payload as { nonce?: unknown } | undefined)?.nonce;
      if (typeof nonce === 'string') this.sendConnect(nonce);
      return;
    }
    this.handlers.frame(frame);
  }

  private sendConnect(nonce: string): void {
    if (this.connectSent) return;
    this.connectSent = true;
    this.clearConnectTimer();
    this.handlers.connectDue(nonce);
  }

  private clearConnectTimer(): void {
    if (this.connectTimer !== null) clearTimeout(this.connectTimer);
    this.connectTimer = null;
  }
}
