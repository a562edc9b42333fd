// Test doubles for view controllers: a client that records every request and
// answers from per-method handlers, and a host that hands it out.
import type { GatewayRequester } from '../gateway/client';
import { GatewayRequestError } from '../gateway/errors';
import type { ViewHost } from './view-controller';

type Handler = (params: Record<string, unknown>) => unknown;

export interface RecordedRequest {
  method: string;
  params: Record<string, unknown>;
}

export class FakeRequester implements GatewayRequester {
  readonly requests: RecordedRequest[] = [];
  private readonly handlers = new Map<string, Handler>();

  /** Answers `method` with the handler's value (a promise is awaited; a throw fails the request). */
  on(method: string, handler: Handler | unknown): this {
    this.handlers.set(method, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  /** Fails `method` as the gateway would. */
  fail(method: string, code: string, message: string, details?: unknown): this {
    return this.on(method, () => {
      throw new GatewayRequestError({ code, message, details });
    });
  }

  async request<T>(method: string, params: object = {}): Promise<T> {
    const recorded = { method, params: params as Record<string, unknown> };
    this.requests.push(recorded);
    const handler = this.handlers.get(method);
    if (!handler) throw new GatewayRequestError({ code: 'INVALID_REQUEST', message: `unknown method: ${method}` });
    return (await handler(recorded.params)) as T;
  }

  /** Fails `method` as a connection without operator.read is refused. */
  refuseScope(method: string): this {
    return this.fail(method, 'INVALID_REQUEST', 'missing scope: operator.read', { code: 'AUTH_UNAUTHORIZED' });
  }

  callsOf(method: string): Record<string, unknown>[] {
    return this.requests.filter((r) => r.method === method).map((r) => r.params);
  }
}


export function fakeHost(client: GatewayRequester | null = new FakeRequester()): ViewHost & { updates: number; client: GatewayRequester | null } {
  const host = {
    client,
    updates: 0,
    gatewayClient: () => host.client,
    requestUpdate: () => {
      host.updates += 1;
    },
  };
  return host;
}

/** A promise and the functions that settle it, for answers a test holds back. */
export function deferred<T = unknown>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (error: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
