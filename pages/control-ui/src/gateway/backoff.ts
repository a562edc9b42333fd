// The reconnect waits: 800 ms flat until the first hello; after one, 800 ms
// growing by 1.7 each time up to 15 s, back to 800 ms at the next hello.

export const RECONNECT_BASE_MS = 800;
export const RECONNECT_MAX_MS = 15000;
const RECONNECT_FACTOR = 1.7;

export class ReconnectBackoff {
  private backoffMs = RECONNECT_BASE_MS;
  private connectedOnce = false;

  get hasConnectedOnce(): boolean {
    return this.connectedOnce;
  }

  nextDelayMs(): number {
    if (!this.connectedOnce) return RECONNECT_BASE_MS;
    const delay = this.backoffMs;
    this.backoffMs = Math.min(this.backoffMs * RECONNECT_FACTOR, RECONNECT_MAX_MS);
    return delay;
  }

  helloReceived(): void {
    this.connectedOnce = true;
    this.backoffMs = RECONNECT_BASE_MS;
  }

  forgetHello(): void {
    this.connectedOnce = false;
  }
}
