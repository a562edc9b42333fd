import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GatewayClientOptions } from '../gateway/client';
import type { SessionKeys } from '../gateway/session-defaults';
import { GatewayController } from './gateway-controller';
import type { ClientLike, GatewayControllerHost, GatewayViewHooks } from './gateway-controller';

interface FakeClient extends ClientLike {
  options: GatewayClientOptions;
  started: boolean;
  stopped: boolean;
  requests: { method: string; params?: object }[];
  answer: (method: string, params?: object) => Promise<unknown>;
}

function makeHost(tab = 'chat') {
  const calls: string[] = [];
  const hook = (name: string) => (...args: unknown[]) => {
    calls.push(args.length ? `${name} ${JSON.stringify(args[0])}` : name);
  };
  let keys: SessionKeys = { sessionKey: 'main', storedSessionKey: 'main', storedLastActiveSessionKey: 'main' };
  const host = {
    clientInstanceId: 'page-1',
    tab,
    onboarding: false as boolean,
    addController: () => {},
    removeController: () => {},
    requestUpdate: () => {},
    updateComplete: Promise.resolve(true),
    gatewayAccess: () => ({ gatewayUrl: 'ws://127.0.0.1:28789', token: ' tok ', password: '  ' }),
    sessionKeys: () => keys,
    applySessionKeys: (next: SessionKeys, save: boolean) => {
      keys = next;
      calls.push(`applySessionKeys ${save}`);
    },
    setLastActiveSessionKey: hook('setLastActiveSessionKey'),
    viewHooks: {
      enterGateway: hook('enterGateway'),
      resumeChatRun: hook('resumeChatRun'),
      dropQueuedChatMessagesOfCurrentRun: hook('dropQueuedChatMessagesOfCurrentRun'),
      sendNextQueuedChatMessage: hook('sendNextQueuedChatMessage'),
      handleChatEvent: hook('handleChatEvent'),
      handleAgentEvent: hook('handleAgentEvent'),
      showSessionsError: hook('showSessionsError'),
      loadSessions: hook('loadSessions'),
      loadAgentIdentity: hook('loadAgentIdentity'),
      loadAgents: hook('loadAgents'),
      loadHealth: hook('loadHealth'),
      loadNodes: hook('loadNodes'),
      loadDevices: hook('loadDevices'),
      loadCron: hook('loadCron'),
      setPresence: hook('setPresence'),
      refreshActiveTab: hook('refreshActiveTab'),
    } satisfies GatewayViewHooks,
  } satisfies GatewayControllerHost;
  return { host, calls, keys: () => keys };
}

function setUp(tab = 'chat') {
  const clients: FakeClient[] = [];
  const { host, calls, keys } = makeHost(tab);
  const controller = new GatewayController(host, (options) => {
    const client: FakeClient = {
      options,
      started: false,
      stopped: false,
      requests: [],
      answer: () => Promise.resolve({}),
      start() { this.started = true; },
      stop() { this.stopped = true; },
      request<T>(method: string, params?: object) {
        this.requests.push({ method, params });
        return this.answer(method, params) as Promise<T>;
      },
    };
    clients.push(client);
    return client;
  });
  const current = () => clients.at(-1)!;
  return { controller, host, calls, keys, clients, current };
}

const HELLO = {
  snapshot: {
    presence: [{ instanceId: 'a' }],
    health: { ok: true },
    sessionDefaults: { mainSessionKey: 'agent:main:main', mainKey: 'main', defaultAgentId: 'main' },
  },
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T08:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('connect and the hello', () => {
  it('replaces the client, connecting with the trimmed settings, and ignores the old one', () => {
    const { controller, clients, current } = setUp();
    controller.connect();
    const first = current();
    expect(first.options).toMatchObject({
      url: 'ws://127.0.0.1:28789', token: 'tok', password: undefined, clientName: 'brimvale-control-ui', mode: 'webchat', instanceId: 'page-1',
    });
    expect(first.started).toBe(true);
    controller.connect();
    expect(first.stopped).toBe(true);
    expect(clients).toHaveLength(2);
    first.options.onHello!(HELLO);
    first.options.onClose!({ code: 1006, reason: '', error: null });
    expect(controller.connected).toBe(false);
    expect(controller.lastError).toBeNull();
    current().options.onHello!(HELLO);
    expect(controller.connected).toBe(true);
  });

  it('runs the steps after the hello in their order and applies the snapshot', async () => {
    const { controller, calls, current, keys } = setUp();
    controller.connect();
    current().answer = (method) => (method === 'sessions.subscribe' ? Promise.reject(new Error('missing scope')) : Promise.resolve({}));
    current().options.onHello!(HELLO);
    expect(calls).toEqual([
      'enterGateway "ws://127.0.0.1:28789"', 'setPresence [{"instanceId":"a"}]', 'applySessionKeys true', 'resumeChatRun false', 'sendNextQueuedChatMessage', 'loadAgentIdentity', 'loadAgents', 'loadHealth',
      'loadNodes {"quiet":true}', 'loadDevices {"quiet":true}', 'refreshActiveTab',
    ]);
    expect(current().requests).toEqual([{ method: 'sessions.subscribe', params: {} }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)).toBe('showSessionsError "missing scope"');
    expect(keys()).toEqual({ sessionKey: 'agent:main:main', storedSessionKey: 'agent:main:main', storedLastActiveSessionKey: 'agent:main:main' });
    expect(controller.debugHealth).toEqual({ ok: true });
    expect(controller.hello).toBe(HELLO);
  });

  // Each row: the first hello's uptime, the page's time until the next hello, that hello's uptime.
  it.each([
    ['the same process, its uptime grown by the time between', 60_000, 10_000, 70_000, false],
    ['the same process, the second hello slower on its way', 60_000, 10_000, 68_500, false],
    ['a new process on the same port (killed, or restarted in order)', 60_000, 10_000, 3_000, true],
    ['a new process that was quick to start again', 5_000, 4_000, 1_000, true],
    ['a hello without an uptime', 60_000, 10_000, undefined, false],
  ])('tells the chat of a restarted gateway at the hello: %s', (_name, firstUptime, elapsed, secondUptime, restarted) => {
    const { controller, calls, current } = setUp();
    controller.connect();
    current().options.onHello!({ snapshot: { uptimeMs: firstUptime } });
    current().options.onClose!({ code: 1006, reason: '', error: null });
    vi.advanceTimersByTime(elapsed);
    calls.length = 0;
    current().options.onHello!({ snapshot: secondUptime === undefined ? {} : { uptimeMs: secondUptime } });
    expect(calls).toContain(`resumeChatRun ${restarted}`);
  });

  it('after a sequence gap, drops the queued run messages, shows why and resumes the queue after the next hello', () => {
    const { controller, calls, clients, current } = setUp();
    controller.connect();
    current().options.onHello!(HELLO);
    calls.length = 0;
    current().options.onGap!({ expected: 6, received: 7 });
    expect(clients).toHaveLength(2);
    expect(clients[0].stopped).toBe(true);
    expect(controller.lastError).toBe('event gap detected (expected seq 6, got 7); reconnecting');
    expect(controller.connected).toBe(false);
    expect(calls).toEqual(['dropQueuedChatMessagesOfCurrentRun']);
    current().options.onHello!({});
    expect(calls.slice(1, 4)).toEqual(['enterGateway "ws://127.0.0.1:28789"', 'resumeChatRun false', 'sendNextQueuedChatMessage']);
    expect(controller.lastError).toBeNull();
  });
});

describe('close texts', () => {
  const connectError = (message: string, details: unknown = { code: 'AUTH_TOKEN_MISMATCH' }) => ({ code: 'INVALID_REQUEST', message, details });
  const cases = [
    { name: 'plain loss', shutdown: null, close: { code: 1006, reason: '', error: null }, text: 'disconnected (1006): no reason', code: null },
    { name: 'loss with a reason', shutdown: null, close: { code: 1001, reason: 'bye', error: null }, text: 'disconnected (1001): bye', code: null },
    { name: 'connect error', shutdown: null, close: { code: 4008, reason: 'connect failed', error: connectError('gateway token mismatch') }, text: 'gateway token mismatch', code: 'AUTH_TOKEN_MISMATCH' },
    { name: 'fetch failure with a code', shutdown: null, close: { code: 4008, reason: '', error: connectError('TypeError: Failed to fetch', { code: 'PAIRING_REQUIRED' }) }, text: 'gateway pairing required', code: 'PAIRING_REQUIRED' },
    { name: 'connect error without detail code', shutdown: null, close: { code: 4008, reason: '', error: connectError('boom', null) }, text: 'boom', code: 'INVALID_REQUEST' },
    { name: 'restart after its shutdown event', shutdown: { reason: ' update ', restartExpectedMs: 1500 }, close: { code: 1012, reason: 'service restart', error: null }, text: 'Restarting: update', code: null },
    { name: 'stop after its shutdown event', shutdown: {}, close: { code: 1006, reason: '', error: null }, text: 'Disconnected: gateway stopping', code: null },
    { name: 'restart without a shutdown event', shutdown: null, close: { code: 1012, reason: 'service restart', error: connectError('x') }, text: null, code: null },
  ];
  it.each(cases)('$name', ({ shutdown, close, text, code }) => {
    const { controller, current } = setUp();
    controller.connect();
    current().options.onHello!({});
    if (shutdown) current().options.onEvent!({ type: 'event', event: 'shutdown', payload: shutdown });
    current().options.onClose!(close);
    expect(controller.connected).toBe(false);
    expect(controller.lastError).toBe(text);
    expect(controller.lastErrorCode).toBe(code);
  });
});

describe('events', () => {
  const event = (name: string, payload: unknown = {}) => ({ type: 'event' as const, event: name, payload });

  it('hands each event to its place', () => {
    const cases = [
      { name: 'agent', tab: 'chat', payload: { runId: 'r' }, calls: ['handleAgentEvent {"runId":"r"}'] },
      { name: 'chat', tab: 'chat', payload: { sessionKey: 's1' }, calls: ['handleChatEvent {"sessionKey":"s1"}', 'setLastActiveSessionKey "s1"'] },
      { name: 'sessions.changed', tab: 'chat', payload: {}, calls: ['loadSessions'] },
      { name: 'cron', tab: 'cron', payload: {}, calls: ['loadCron'] },
      { name: 'cron', tab: 'chat', payload: {}, calls: [] },
      { name: 'device.pair.requested', tab: 'chat', payload: {}, calls: ['loadDevices {"quiet":true}'] },
      { name: 'device.pair.resolved', tab: 'chat', payload: {}, calls: ['loadDevices {"quiet":true}'] },
      { name: 'tick', tab: 'chat', payload: {}, calls: [] },
    ];
    for (const c of cases) {
      const { controller, calls } = setUp(c.tab);
      controller.handleGatewayEvent(event(c.name, c.payload));
      expect(calls, `${c.name} on ${c.tab}`).toEqual(c.calls);
      expect(controller.eventLogBuffer[0], c.name).toEqual({ ts: Date.now(), event: c.name, payload: c.payload });
    }
  });

  it('ignores agent events in onboarding and hands only a presence list on', () => {
    const { controller, host, calls } = setUp();
    host.onboarding = true;
    controller.handleGatewayEvent(event('agent'));
    controller.handleGatewayEvent(event('presence', { presence: 'not a list' }));
    expect(calls).toEqual([]);
    controller.handleGatewayEvent(event('presence', { presence: [{ host: 'x' }] }));
    expect(calls).toEqual(['setPresence [{"host":"x"}]']);
  });

  it('keeps the newest 250 events and shows them only on the debug and overview tabs', () => {
    for (const [tab, shown] of [['debug', true], ['overview', true], ['chat', false]] as const) {
      const { controller } = setUp(tab);
      for (let i = 0; i < 300; i += 1) controller.handleGatewayEvent(event('tick', { i }));
      expect(controller.eventLogBuffer).toHaveLength(250);
      expect(controller.eventLogBuffer[0].payload).toEqual({ i: 299 });
      expect(controller.eventLogBuffer.at(-1)!.payload).toEqual({ i: 50 });
      expect(controller.eventLog.length, tab).toBe(shown ? 250 : 0);
    }
  });

  it('logs a failing handler and goes on', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { controller, host } = setUp();
    host.viewHooks.handleChatEvent = () => { throw new Error('chat broke'); };
    controller.handleGatewayEvent(event('chat'));
    expect(errors).toHaveBeenCalledWith('[gateway] handleGatewayEvent error:', 'chat', expect.objectContaining({ message: 'chat broke' }));
  });
});

describe('approvals', () => {
  const request = (id: string, expiresInMs: number, kind = 'exec') => ({
    type: 'event' as const,
    event: `${kind}.approval.requested`,
    payload: {
      id,
      createdAtMs: Date.now(),
      expiresAtMs: Date.now() + expiresInMs,
      request: kind === 'exec' ? { command: 'rm -rf build', cwd: '/w' } : { title: 'Install plugin', severity: 'high' },
    },
  });

  it('queues requests newest first and removes one 500 ms after its expiry', async () => {
    const { controller } = setUp();
    controller.approvalError = 'old';
    controller.handleGatewayEvent(request('a', 10000));
    controller.handleGatewayEvent(request('b', 60000, 'plugin'));
    // Entries without an expiry or a command are not approvals.
    controller.handleGatewayEvent({ type: 'event', event: 'exec.approval.requested', payload: { ...request('x', 1).payload, expiresAtMs: 0 } });
    controller.handleGatewayEvent({ type: 'event', event: 'exec.approval.requested', payload: { id: 'c', createdAtMs: 1, expiresAtMs: 2, request: {} } });
    expect(controller.approvals.map((e) => e.id)).toEqual(['b', 'a']);
    expect(controller.approvalError).toBeNull();
    await vi.advanceTimersByTimeAsync(10499);
    expect(controller.approvals.map((e) => e.id)).toEqual(['b', 'a']);
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.approvals.map((e) => e.id)).toEqual(['b']);
  });

  it('keeps a request whose expiry lies past the longest timer until it expires', async () => {
    const { controller } = setUp();
    const thirtyDaysMs = 30 * 24 * 60 * 60 * 1000;
    controller.handleGatewayEvent(request('far', thirtyDaysMs));
    await vi.advanceTimersByTimeAsync(thirtyDaysMs + 499);
    expect(controller.approvals.map((e) => e.id)).toEqual(['far']);
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.approvals).toEqual([]);
  });

  it('replaces a request with the same id and drops resolved ones', async () => {
    const { controller } = setUp();
    controller.handleGatewayEvent(request('a', 1000));
    controller.handleGatewayEvent(request('a', 60000));
    expect(controller.approvals).toHaveLength(1);
    // The first request's timer leaves its successor alone.
    await vi.advanceTimersByTimeAsync(2000);
    expect(controller.approvals.map((e) => e.expiresAtMs - e.createdAtMs)).toEqual([60000]);
    controller.handleGatewayEvent({ type: 'event', event: 'exec.approval.resolved', payload: { id: 'a' } });
    expect(controller.approvals).toEqual([]);
  });

  it('answers the newest entry with its kind\'s method and shows a failure', async () => {
    const { controller, current } = setUp();
    controller.connect();
    controller.handleGatewayEvent(request('a', 60000));
    controller.handleGatewayEvent(request('p', 60000, 'plugin'));
    let finish: () => void = () => {};
    current().answer = () => new Promise<unknown>((resolve) => { finish = () => resolve({ ok: true }); });
    const answering = controller.handleExecApprovalDecision('allow-always');
    expect(controller.approvalBusy).toBe(true);
    await controller.handleExecApprovalDecision('deny');
    finish();
    await answering;
    expect(current().requests).toEqual([{ method: 'plugin.approval.resolve', params: { id: 'p', decision: 'allow-always' } }]);
    expect(controller.approvals.map((e) => e.id)).toEqual(['a']);

    current().answer = () => Promise.reject(new Error('unknown approval id: a'));
    await controller.handleExecApprovalDecision('deny');
    expect(current().requests.at(-1)).toEqual({ method: 'exec.approval.resolve', params: { id: 'a', decision: 'deny' } });
    expect(controller.approvalError).toBe('Approval failed: unknown approval id: a');
    expect(controller.approvals.map((e) => e.id)).toEqual(['a']);
    expect(controller.approvalBusy).toBe(false);
  });
});
