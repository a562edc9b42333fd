// A gateway for controller tests: answers per method (a value, a function of
// the params, or a failure as the gateway sends it) and keeps every call.
//
//   const gateway = new ScriptedGateway()
//     .answer('sessions.list', { sessions: [] })
//     .answer('sessions.delete', ({ key }) => (key === 'b' ? gatewayError('locked') : { ok: true }));
//   gateway.callsOf('sessions.delete');   // [{ key: 'a', deleteTranscript: true }, ...]
import type { GatewayRequester } from '../gateway/client';
import { GatewayRequestError } from '../gateway/errors';
import type { ViewHost } from './view-controller';

type Params = Record<string, unknown>;
type Answer = unknown | ((params: Params) => unknown);

/** A failure to answer with (return it from an answer function, or pass it to `answer`). */
export const gatewayError = (message: string, details?: Record<string, unknown>) =>
  new GatewayRequestError({ code: 'INVALID_REQUEST', message, details });

export const missingScope = () => gatewayError('missing scope: operator.read', { code: 'AUTH_UNAUTHORIZED' });

export class ScriptedGateway implements GatewayRequester {
  readonly calls: { method: string; params: Params }[] = [];
  private readonly answers = new Map<string, Answer>();

  answer(method: string, answer: (params: Params) => unknown): this;
  answer(method: string, answer: unknown): this;
  answer(method: string, answer: Answer): this {
    this.answers.set(method, answer);
    return this;
  }

  callsOf(method: string): Params[] {
    return this.calls.filter((c) => c.method === method).map((c) => c.params);
  }

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }

  async request<T>(method: string, params: object = {}): Promise<T> {
    this.calls.push({ method, params: params as Params });
    if (!this.answers.has(method)) throw gatewayError(`unknown method: ${method}`);
    const answer = this.answers.get(method);
    const result = typeof answer === 'function' ? await (answer as (p: Params) => unknown)(params as Params) : answer;
    if (result instanceof Error) throw result;
    return result as T;
  }
}

/** A page for a controller: this gateway as its client, renders counted; `extra` is the page itself, so its own methods see every change. */
export function scriptedHost<Extra extends object>(gateway: GatewayRequester | null, extra?: Extra): ViewHost & Extra & { updates: number } {
  const host = Object.assign(extra ?? ({} as Extra), {
    updates: 0,
    gatewayClient: () => gateway,
    requestUpdate: () => {
      host.updates += 1;
    },
  });
  return host;
}
