// Requests waiting for their response, by id. There is no time-out: a request
// stays pending until its response arrives or the socket closes.
import { GatewayRequestError } from './errors';
import type { GatewayResponseFrame } from './messages';

interface Pending {
  resolve: (payload: unknown) => void;
  reject: (error: Error) => void;
}

export class PendingRequests {
  private readonly byId = new Map<string, Pending>();

  add<T>(id: string): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.byId.set(id, { resolve: resolve as (payload: unknown) => void, reject });
    });
  }

  // A response for an unknown id changes nothing.
  settle(frame: GatewayResponseFrame): void {
    const pending = this.byId.get(frame.id);
    if (!pending) return;
    this.byId.delete(frame.id);
    if (frame.ok) pending.resolve(frame.payload);
    else pending.reject(new GatewayRequestError(frame.error));
  }

  rejectAll(error: Error): void {
    const all = [...this.byId.values()];
    this.byId.clear();
    for (const pending of all) pending.reject(error);
  }
}
