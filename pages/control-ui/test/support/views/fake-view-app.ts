// A page for a view controller's tests: the ViewAppHost with a scripted
// gateway client behind it. Each method answers what the test set (a value,
// an error, or a deferred answer it settles later); the requests are kept.
//
//   const page = fakeViewApp();
//   page.answer('system-presence', [{ host: 'a' }]);   // answer, fail and respond chain
//   const controller = new InstancesController(page.app);
//   await controller.load();
//   page.respond('sessions.delete', ({ key }) => { if (key === 'b') throw missingScopeError(); return { ok: true }; });
//   page.requests;                       // [{ method: 'system-presence', params: {} }]
//   page.paramsOf('sessions.delete');    // [{ key: 'a', ... }, ...]
//   page.disconnect();                   // gatewayClient() answers null from now on
import { DEFAULT_ASSISTANT_IDENTITY } from '../../../src/app/assistant-identity';
import type { ViewAppHost } from '../../../src/app/view-controllers';
import type { GatewayRequester } from '../../../src/gateway/client';
import { GatewayRequestError } from '../../../src/gateway/errors';
import { defaultSettings } from '../../../src/settings/ui-settings';

type Params = Record<string, unknown>;
type Answer = { value: unknown } | { error: unknown } | { pending: Promise<unknown> } | { respond: (params: Params) => unknown };

export interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** The refusal a gateway answers a connection without operator.read. */
export const missingScopeError = () =>
  new GatewayRequestError({ code: 'INVALID_REQUEST', message: 'missing scope: operator.read', details: { code: 'AUTH_UNAUTHORIZED' } });

/** A gateway's refusal with its code and text. */
export const gatewayError = (code: string, message: string) => new GatewayRequestError({ code, message });

export function fakeViewApp(overrides: Partial<ViewAppHost> = {}) {
  const answers = new Map<string, Answer>();
  const requests: { method: string; params: object }[] = [];
  let connected = true;
  let updates = 0;

  const client: GatewayRequester = {
    request<T>(method: string, params: object = {}): Promise<T> {
      requests.push({ method, params });
      const answer = answers.get(method);
      if (!answer) return Promise.reject(new GatewayRequestError({ code: 'INVALID_REQUEST', message: `unknown method: ${method}` }));
      if ('pending' in answer) return answer.pending as Promise<T>;
      if ('respond' in answer) return Promise.resolve().then(() => answer.respond(params as Params) as T);
      return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value as T);
    },
  };

  const app: ViewAppHost = {
    gatewayClient: () => (connected ? client : null),
    requestUpdate: () => { updates += 1; },
    sessionKey: 'agent:main:main',
    applySessionKey: 'agent:main:main',
    settings: defaultSettings('ws://127.0.0.1:28789'),
    basePath: '',
    onboarding: false,
    tab: 'chat',
    hello: null,
    helloAtMs: null,
    connection: { connected: true, lastError: null, lastErrorCode: null, eventLog: [], debugHealth: null },
    assistant: DEFAULT_ASSISTANT_IDENTITY,
    setTab: () => {},
    applySettings: () => {},
    setSessionKey: () => {},
    connect: () => {},
    confirmConnect: (_gatewayUrl, connect) => connect(),
    setTheme: () => {},
    setBorderRadius: () => {},
    password: '',
    ...overrides,
  };

  const page = {
    app,
    requests,
    get updates() { return updates; },
    answer(method: string, value: unknown) { answers.set(method, { value }); return page; },
    fail(method: string, error: unknown) { answers.set(method, { error }); return page; },
    /** Answers `method` with what `respond` makes of each request's params (a throw fails it). */
    respond(method: string, respond: (params: Params) => unknown) { answers.set(method, { respond }); return page; },
    /** The params of every request of `method`, in order. */
    paramsOf(method: string): Params[] { return requests.filter((r) => r.method === method).map((r) => r.params as Params); },
    /** Holds `method`'s answer until the test settles it. */
    defer(method: string): Deferred {
      let deferred!: Deferred;
      const pending = new Promise<unknown>((resolve, reject) => { deferred = { resolve, reject }; });
      answers.set(method, { pending });
      return deferred;
    },
    disconnect(): void { connected = false; },
  };
  return page;
}
