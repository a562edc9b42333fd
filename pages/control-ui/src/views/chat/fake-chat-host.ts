// A page and a gateway for the chat controller's tests: the client records
// every request and answers per method, right away or when the test says.
import { GatewayRequestError } from '../../gateway/errors';
import { defaultSettings, type UiSettings } from '../../settings/ui-settings';
import type { ChatHost } from './controller';

type Answer = { payload: unknown } | { error: { code: string; message: string; details?: unknown } } | 'hold';

export class FakeChatGateway {
  readonly calls: { method: string; params: Record<string, unknown> }[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly held: { method: string; resolve(value: unknown): void; reject(error: unknown): void }[] = [];

  answer(method: string, answer: Answer): this {
    this.answers.set(method, answer);
    return this;
  }

  request<T>(method: string, params: object = {}): Promise<T> {
    this.calls.push({ method, params: params as Record<string, unknown> });
    const answer = this.answers.get(method) ?? { payload: { ok: true } };
    if (answer === 'hold') return new Promise<T>((resolve, reject) => this.held.push({ method, resolve: resolve as (v: unknown) => void, reject }));
    if ('error' in answer) return Promise.reject(new GatewayRequestError(answer.error));
    return Promise.resolve(answer.payload as T);
  }

  /** Settles the oldest held request of `method`. */
  release(method: string, outcome: { payload: unknown } | { error: { code: string; message: string; details?: unknown } }): void {
    const index = this.held.findIndex((held) => held.method === method);
    if (index < 0) throw new Error(`no held ${method}`);
    const [held] = this.held.splice(index, 1);
    if ('error' in outcome) held.reject(new GatewayRequestError(outcome.error));
    else held.resolve(outcome.payload);
  }

  callsOf(method: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.method === method).map((call) => call.params);
  }
}

export class FakeChatHost implements ChatHost {
  sessionKey = 'agent:main:main';
  settings: UiSettings = defaultSettings('ws://127.0.0.1:28789');
  basePath = '';
  onboarding = false;
  updates = 0;
  connected = true;

  constructor(readonly gateway = new FakeChatGateway()) {}

  gatewayClient() {
    return this.connected ? this.gateway : null;
  }

  requestUpdate(): void {
    this.updates += 1;
  }

  setSessionKey(key: string): void {
    this.sessionKey = key;
  }

  applySettings(next: UiSettings): void {
    this.settings = next;
  }
}
