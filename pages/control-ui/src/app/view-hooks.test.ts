// The views' hooks as the connection calls them, through the element and a
// fake socket: a view that fails on the hello or on an event, or a hello with
// a malformed member, costs neither the connection nor the other views.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { connectRequestOf } from '../../test/support/gateway/test-helpers';
import type { BrimvaleApp } from './brimvale-app';
import { openAppAt, stubCryptoWithoutSubtle, useAppTestPage } from '../../test/support/app/test-helpers';
import type { ViewControllers } from './view-controllers';

const HELLO = {
  server: { version: '3.1.4' },
  snapshot: { presence: [{ host: 'gw' }], sessionDefaults: { mainSessionKey: 'agent:main:main', mainKey: 'main' } },
};

useAppTestPage();
beforeEach(stubCryptoWithoutSubtle);

// Attaches the element at `path` (the sessions tab) and lets `prepare` break a view
// before the gateway answers the connect with `hello`.
async function connectWith(hello: unknown, prepare: (app: BrimvaleApp) => void = () => {}, path = '/sessions') {
  const app = await openAppAt(`${path}#token=t`);
  await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
  prepare(app);
  const socket = FakeWebSocket.latest();
  socket.open();
  socket.event('connect.challenge', { nonce: 'n' });
  socket.respond(await connectRequestOf(socket), { payload: hello });
  await vi.waitFor(() => expect(app.gateway.connected).toBe(true));
  return { app, socket };
}

// The first request of `method` on `socket`, once it has gone out.
const requestOn = (socket: FakeWebSocket, method: string) => vi.waitFor(() => {
  const request = socket.request(method);
  if (!request) throw new Error(`no ${method} request yet`);
  return request;
});

// Replaces one controller method for the test.
const stub = (controller: object, method: string, implementation: () => unknown) =>
  vi.spyOn(controller as Record<string, () => unknown>, method).mockImplementation(implementation);

type Broken = { hook: string; view: keyof ViewControllers; method: string; how: 'throws' | 'rejects'; logged?: string[] };

// Each row breaks one view's hook; every other step of the hello must still run.
const HELLO_STEPS: Broken[] = [
  { hook: 'setPresence', view: 'instances', method: 'setPresence', how: 'throws' },
  { hook: 'resumeChatRun', view: 'chat', method: 'resumeRun', how: 'throws' },
  { hook: 'loadAgentIdentity', view: 'chat', method: 'loadAgentIdentity', how: 'rejects' },
  { hook: 'loadAgents', view: 'agents', method: 'loadList', how: 'throws' },
  { hook: 'loadNodes', view: 'nodes', method: 'loadNodes', how: 'rejects' },
  // The tab's refresh reports its own failure, as it does after a tab switch.
  { hook: 'refreshActiveTab', view: 'sessions', method: 'load', how: 'throws', logged: ['[app] refreshing the tab failed:', 'sessions'] },
];

describe('the hello with a failing view', () => {
  it.each(HELLO_STEPS)('$method of $view $how: logged as $hook, the socket stays open and the other steps run', async ({ hook, view, method, how, logged }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error(`${method} broke`);
    const calls: string[] = [];
    const { app, socket } = await connectWith(HELLO, (app) => {
      const watched: [keyof ViewControllers, string][] = [['chat', 'resumeRun'], ['agents', 'loadList'], ['debug', 'loadHealth'], ['nodes', 'loadDevices'], ['sessions', 'load']];
      for (const [v, m] of watched) stub(app.controllers[v], m, () => calls.push(`${v}.${m}`));
      stub(app.controllers[view], method, () => {
        if (how === 'throws') throw failure;
        return Promise.reject(failure);
      });
    });
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith(...(logged ?? ['[gateway] hello hook error:', hook]), failure));
    expect(socket.closedByClient).toBeNull();
    expect(socket.readyState).toBe(FakeWebSocket.OPEN);
    expect(app.gateway.lastError).toBeNull();
    expect(socket.request('sessions.subscribe')).toBeTruthy();
    const expected = ['chat.resumeRun', 'agents.loadList', 'debug.loadHealth', 'nodes.loadDevices', 'sessions.load']
      .filter((call) => call !== `${view}.${method}`);
    expect(calls).toEqual(expected);
    expect(app.sessionKey).toBe('agent:main:main');
  });

  it('shows a refused sessions.subscribe as the sessions error', async () => {
    const { app, socket } = await connectWith(HELLO, (app) => vi.spyOn(app.controllers.sessions, 'showError'));
    const subscribe = await vi.waitFor(() => socket.request('sessions.subscribe')!);
    socket.respond(subscribe, { error: { code: 'INVALID_REQUEST', message: 'missing scope: operator.read' } });
    await vi.waitFor(() => expect(app.controllers.sessions.showError).toHaveBeenCalledWith('missing scope: operator.read'));
  });

  it('keeps a refused sessions.subscribe beside the list through its loads, until a later subscribe succeeds', async () => {
    const { app, socket } = await connectWith(HELLO);
    const shownErrors = () => [...app.querySelectorAll('[data-view="sessions"] .callout--danger')].map((callout) => callout.textContent);
    socket.respond(await requestOn(socket, 'sessions.subscribe'), { error: { code: 'INVALID_REQUEST', message: 'subscriptions are off' } });
    await vi.waitFor(() => expect(shownErrors()).toEqual(['subscriptions are off']));
    socket.respond(await requestOn(socket, 'sessions.list'), { payload: { sessions: [{ key: 'agent:main:main', updatedAt: 1 }] } });
    await vi.waitFor(() => expect(app.querySelectorAll('[data-view="sessions"] td[data-key="key"]')).toHaveLength(1));
    expect(shownErrors()).toEqual(['subscriptions are off']);

    app.connect();
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(2));
    const next = FakeWebSocket.latest();
    next.open();
    next.event('connect.challenge', { nonce: 'n' });
    next.respond(await connectRequestOf(next), { payload: HELLO });
    next.respond(await requestOn(next, 'sessions.list'), { payload: { sessions: [] } });
    await vi.waitFor(() => expect(app.querySelector('[data-view="sessions"] .empty-state')).not.toBeNull());
    expect(shownErrors()).toEqual(['subscriptions are off']);
    next.respond(await requestOn(next, 'sessions.subscribe'), { payload: { subscribed: true } });
    await vi.waitFor(() => expect(shownErrors()).toEqual([]));
  });
});

describe('a malformed hello', () => {
  it('is taken without the malformed members, each with a log line', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { app, socket } = await connectWith({
      ...HELLO,
      auth: { role: 'operator', scopes: ['operator.read', 7] },
      snapshot: { ...HELLO.snapshot, sessionDefaults: { mainSessionKey: { not: 'a text' } } },
    });
    expect(socket.closedByClient).toBeNull();
    expect(app.sessionKey).toBe('main');
    expect(warn.mock.calls.map(([line]) => line)).toEqual([
      '[gateway] hello: auth.scopes[] ignored (1 entries not a text)',
      '[gateway] hello: snapshot.sessionDefaults.mainSessionKey ignored (not a text)',
    ]);
    expect(app.controllers.instances.entries).toEqual([{ host: 'gw' }]);
  });
});

describe('an event with a failing view', () => {
  it('is logged with its name; the shell\'s own part and later events go on', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { app, socket } = await connectWith(HELLO);
    const failure = new Error('chat broke');
    vi.spyOn(app.controllers.chat, 'handleChatEvent').mockImplementation(() => { throw failure; });
    socket.event('chat', { sessionKey: 'agent:ops:main', state: 'delta' });
    socket.event('presence', { presence: [{ host: 'later' }] });
    expect(errors).toHaveBeenCalledWith('[gateway] handleGatewayEvent error:', 'chat', failure);
    expect(app.settings.lastActiveSessionKey).toBe('agent:ops:main');
    expect(app.controllers.instances.entries).toEqual([{ host: 'later' }]);
    expect(socket.closedByClient).toBeNull();
  });
});

// The params of every request of `method` the page sent.
const paramsOf = (socket: FakeWebSocket, method: string) => socket.requests().filter((r) => r.method === method).map((r) => r.params);

// Answers each request of `method` sent so far that has no answer yet.
function answerEach(socket: FakeWebSocket, answered: Set<string>, method: string, payload: (params: Record<string, unknown>) => unknown) {
  for (const request of socket.requests()) {
    if (request.method !== method || answered.has(request.id)) continue;
    answered.add(request.id);
    socket.respond(request, { payload: payload((request.params ?? {}) as Record<string, unknown>) });
  }
}

describe('the hello on a tab whose refresh asks what the hello asks', () => {
  it('on the agents tab loads the whole view: list and configuration, every identity, then the open panel', async () => {
    const { socket } = await connectWith(HELLO, (app) => { app.controllers.agents.panel = 'files'; }, '/agents');
    const answered = new Set<string>();
    await vi.waitFor(() => expect(paramsOf(socket, 'config.get')).toHaveLength(1));
    answerEach(socket, answered, 'agents.list', () => ({ defaultId: 'ops', agents: [{ id: 'main' }, { id: 'ops' }] }));
    answerEach(socket, answered, 'config.get', () => ({ hash: 'h', config: {} }));
    await vi.waitFor(() => expect(paramsOf(socket, 'agent.identity.get')).toContainEqual({ agentId: 'ops' }));
    answerEach(socket, answered, 'agent.identity.get', (params) => ({ agentId: params.agentId ?? 'main', name: 'n' }));
    await vi.waitFor(() => expect(paramsOf(socket, 'agents.files.list')).toEqual([{ agentId: 'ops' }]));
    expect(paramsOf(socket, 'agents.list')).toHaveLength(1);
    expect(paramsOf(socket, 'agent.identity.get')).toEqual(expect.arrayContaining([{ agentId: 'main' }, { agentId: 'ops' }]));
  });

  it('on the chat tab asks for the agent list and the session\'s identity once each', async () => {
    const { socket } = await connectWith(HELLO, () => {}, '/chat');
    await vi.waitFor(() => expect(paramsOf(socket, 'chat.history')).toHaveLength(1));
    expect(paramsOf(socket, 'agents.list')).toHaveLength(1);
    expect(paramsOf(socket, 'agent.identity.get')).toEqual([{ sessionKey: 'agent:main:main' }]);
  });
});
