// The application element's shell behaviour: tabs and the address, the
// navigate message, the palette, the sidebar, onboarding, the desktop-only
// content. The gateway is played with a fake socket.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDesktopBridge } from '../../test/support/desktop/fake-bridge';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { HOSTED_SERVICE_HOSTS, hostedModelListUrl } from '../panels/ai/hosted-service';
import { connectRequestOf } from '../../test/support/gateway/test-helpers';
import type { BrimvaleApp } from './brimvale-app';
import { APP_ORIGIN, openAppAt, stubCryptoWithoutSubtle, useAppTestPage } from '../../test/support/app/test-helpers';

// What the client answers for the page's own gateway, which it confirms.
const OWN_GATEWAY = { running: true, pid: 4100, port: 28789 };
const HELLO = { server: { version: '3.1.4' }, snapshot: { sessionDefaults: { mainSessionKey: 'agent:main:main', mainKey: 'main', defaultAgentId: 'main' } } };

async function openConnected(address = '/#token=t') {
  const app = await openAppAt(address);
  await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
  expect([app.querySelector('.login-gate') !== null, app.querySelector('.shell') !== null]).toEqual([true, false]);
  const socket = FakeWebSocket.latest();
  socket.open();
  socket.event('connect.challenge', { nonce: 'n' });
  socket.respond(await connectRequestOf(socket), { payload: HELLO });
  await vi.waitFor(() => expect(app.gateway.connected).toBe(true));
  await app.updateComplete;
  return app;
}

const here = () => window.location.href.slice(APP_ORIGIN.length);
const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
const navItem = (app: BrimvaleApp, tab: string) => app.querySelector<HTMLAnchorElement>(`.nav-item[data-tab="${tab}"]`)!;

useAppTestPage();
// These tests are about the shell, not the device signature.
beforeEach(stubCryptoWithoutSubtle);

describe('the tab at start', () => {
  it.each([
    ['/#token=t', 'chat', '/chat?session=main'],
    ['/ui/sessions', 'sessions', '/ui/sessions'],
    ['/ui/index.html?session=abc', 'chat', '/ui/chat?session=abc'],
    ['/LOGS?session=abc', 'logs', '/logs'],
    ['/nowhere/known', 'chat', '/nowhere/known/chat?session=main'],
  ])('%s opens %s at %s', async (address, tab, rewritten) => {
    const replace = vi.spyOn(window.history, 'replaceState');
    const push = vi.spyOn(window.history, 'pushState');
    const app = await openAppAt(address);
    expect([app.tab, here()]).toEqual([tab, rewritten]);
    expect(replace).toHaveBeenCalled();
    expect(push).not.toHaveBeenCalled();
  });

  it('shows the layout with the gateway\'s version after the hello', async () => {
    const app = await openConnected();
    expect([app.querySelector('.login-gate'), app.querySelector('.sidebar__version')?.textContent?.trim()]).toEqual([null, 'v3.1.4']);
  });

  it('keeps the newest assistant identity when an earlier answer arrives after it', async () => {
    const answers: ((name: string) => void)[] = [];
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => {
      answers.push((name) => resolve(new Response(JSON.stringify({ assistantName: name }), { status: 200 })));
    })));
    const app = await openAppAt('/ui/logs');
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    app.setSessionKey('agent:main:other');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]('Newer');
    await vi.waitFor(() => expect(app.assistant.name).toBe('Newer'));
    answers[0]('Older');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(app.assistant.name).toBe('Newer');
  });

  it('takes the assistant identity from the serving gateway', async () => {
    const fetchMock = vi.fn(async (_path: string) => new Response(JSON.stringify({ assistantName: ' Ada ', assistantAgentId: 'ops' }), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const app = await openAppAt('/ui/logs');
    await vi.waitFor(() => expect(app.assistant).toEqual({ name: 'Ada', avatar: null, agentId: 'ops' }));
    expect(fetchMock.mock.calls[0][0]).toBe('/ui/__brimvale/control-ui-config.json');
  });
});

describe('switching tabs', () => {
  it('ends the questions a tab asked when the user leaves it', async () => {
    const app = await openConnected();
    app.setTab('sessions');
    app.controllers.sessions.toggleSelected('agent:main:main');
    app.controllers.sessions.requestDelete();
    app.setTab('nodes');
    app.controllers.nodes.askRejectPairing('r1');
    expect(app.controllers.sessions.confirmation).toBeNull();
    app.setTab('logs');
    expect(app.controllers.nodes.confirmation).toBeNull();
  });

  it('writes a new history entry, refreshes, and moves the polls; going back restores tab and session', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const app = await openConnected();
      const refresh = vi.spyOn(app, 'refreshActiveTab');
      const loadLogs = vi.spyOn(app.controllers.logs, 'load');
      app.setTab('logs');
      expect([here(), app.tab, refresh.mock.calls.length]).toEqual(['/logs', 'logs', 1]);
      vi.advanceTimersByTime(4000);
      expect(loadLogs).toHaveBeenCalledWith({ quiet: true, reset: false });

      window.history.pushState({}, '', '/chat?session=agent:ops:main');
      window.dispatchEvent(new PopStateEvent('popstate'));
      expect([app.tab, app.sessionKey, app.settings.sessionKey, refresh.mock.calls.length]).toEqual(['chat', 'agent:ops:main', 'agent:ops:main', 2]);
      loadLogs.mockClear();
      vi.advanceTimersByTime(10_000);
      expect(loadLogs).not.toHaveBeenCalled();

      window.history.pushState({}, '', '/nowhere');
      window.dispatchEvent(new PopStateEvent('popstate'));
      expect(app.tab).toBe('chat');
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['http://localhost:9999', 'logs', 'logs'],
    ['https://evil.example', 'logs', 'chat'],
    [APP_ORIGIN, 'no-such-tab', 'chat'],
  ])('a navigate message from %s for %s leaves the page on %s', async (origin, tab, expected) => {
    const app = await openConnected();
    window.dispatchEvent(new MessageEvent('message', { origin, data: { type: 'brimvale:navigate', tab } }));
    expect(app.tab).toBe(expected);
  });

  it('handles an unmodified sidebar click in the page and leaves a Ctrl+click to the browser', async () => {
    const app = await openConnected();
    const ctrlClick = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true });
    navItem(app, 'cron').dispatchEvent(ctrlClick);
    expect([app.tab, ctrlClick.defaultPrevented]).toEqual(['chat', false]);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    navItem(app, 'cron').dispatchEvent(click);
    expect([app.tab, click.defaultPrevented, here()]).toEqual(['cron', true, '/cron']);
  });

  it('shows another session for a view with an address of its own, and not again for the same one', async () => {
    const app = await openConnected();
    const resetChat = vi.spyOn(app.controllers.chat, 'resetState');
    const push = vi.spyOn(window.history, 'pushState');
    app.setSessionKey('agent:ops:side');
    app.setSessionKey('agent:ops:side');
    expect([app.sessionKey, app.settings.sessionKey, app.settings.lastActiveSessionKey, here()])
      .toEqual(['agent:ops:side', 'agent:ops:side', 'agent:ops:side', '/chat?session=agent%3Aops%3Aside']);
    expect([resetChat.mock.calls.length, push.mock.calls.length]).toEqual([1, 1]);
  });

  it('Back to another session switches as the session picker does: the run, queue and Stop of the left session stay behind', async () => {
    const app = await openConnected('/chat?session=agent:ops:a#token=t');
    const socket = FakeWebSocket.latest();
    const requestsOf = (method: string) => socket.sent.map((text) => JSON.parse(text)).filter((frame) => frame.method === method);
    const chat = app.controllers.chat;
    chat.switchSession('agent:ops:b');
    chat.message = 'asked in b';
    void chat.send();
    socket.respond(requestsOf('chat.send')[0], { payload: { status: 'started' } });
    await vi.waitFor(() => expect(chat.sending).toBe(false));
    const runOfB = chat.runId;
    chat.message = 'queued in b';
    await chat.send();
    expect([runOfB, chat.queue.length]).toEqual([expect.any(String), 1]);

    window.history.pushState({}, '', '/chat?session=agent:ops:a');
    window.dispatchEvent(new PopStateEvent('popstate'));
    await app.updateComplete;
    expect([app.sessionKey, chat.runId, chat.queue, chat.busy]).toEqual(['agent:ops:a', null, [], false]);
    expect(app.querySelector('.chat-composer__stop')).toBeNull();
    expect(requestsOf('chat.history').at(-1).params.sessionKey).toBe('agent:ops:a');

    // B's final is B's; what is typed in A goes out at once, and Stop names A's own run.
    chat.handleChatEvent({ sessionKey: 'agent:ops:b', runId: runOfB, state: 'final', message: { role: 'assistant', content: 'for b' } });
    chat.message = 'asked in a';
    void chat.send();
    const sendInA = requestsOf('chat.send').at(-1);
    expect([sendInA.params.sessionKey, sendInA.params.message]).toEqual(['agent:ops:a', 'asked in a']);
    chat.message = 'stop';
    void chat.send();
    expect(requestsOf('chat.abort').map((frame) => frame.params)).toEqual([{ sessionKey: 'agent:ops:a', runId: sendInA.params.idempotencyKey }]);
  });

  it('Back to another session on another tab keeps the queued images it gives back to the composer', async () => {
    const app = await openConnected('/chat?session=agent:ops:a#token=t');
    const chat = app.controllers.chat;
    chat.message = 'busy';
    void chat.send();
    chat.message = 'look';
    chat.addAttachment({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AAAA' });
    await chat.send();
    expect([chat.queue.length, chat.attachments.length]).toEqual([1, 0]);

    window.history.pushState({}, '', '/sessions?session=agent:ops:b');
    window.dispatchEvent(new PopStateEvent('popstate'));
    expect([app.tab, app.sessionKey, chat.queue.length]).toEqual(['sessions', 'agent:ops:b', 0]);
    expect([chat.message, chat.attachments.map((image) => image.dataUrl)]).toEqual(['look', ['data:image/png;base64,AAAA']]);
  });

  it('returns to the main session from the sidebar\'s chat entry', async () => {
    const app = await openConnected('/chat?session=agent:ops:side#token=t');
    expect(app.sessionKey).toBe('agent:ops:side');
    const resetChat = vi.spyOn(app.controllers.chat, 'resetState');
    navItem(app, 'chat').click();
    expect([app.sessionKey, app.settings.lastActiveSessionKey, here(), resetChat.mock.calls.length]).toEqual(['agent:main:main', 'agent:main:main', '/chat?session=agent%3Amain%3Amain', 1]);
  });
});

describe('the command palette', () => {
  it('opens on Ctrl+K, moves with the arrows, runs with Enter and gives the focus back', async () => {
    const app = await openConnected();
    const before = app.querySelector<HTMLButtonElement>('[data-action="open-palette"]')!;
    before.focus();
    document.dispatchEvent(key({ key: 'K', ctrlKey: true, shiftKey: true }));
    await app.updateComplete;
    expect(app.querySelector('.palette')).toBeNull();

    document.dispatchEvent(key({ key: 'k', ctrlKey: true }));
    await app.updateComplete;
    const query = app.querySelector<HTMLInputElement>('.palette__query')!;
    // The chat's slash commands come first; the navigation entries follow.
    expect(app.querySelector('.palette__entry--selected .palette__label')?.textContent).toBe('/help');
    for (const _ of app.controllers.chat.slashCommands()) query.dispatchEvent(key({ key: 'ArrowDown' }));
    await app.updateComplete;
    expect(app.querySelector('.palette__entry--selected .palette__label')?.textContent).toBe('Overview');
    query.dispatchEvent(key({ key: 'ArrowDown' }));
    await app.updateComplete;
    expect(app.querySelector('.palette__entry--selected .palette__label')?.textContent).toBe('Sessions');
    query.dispatchEvent(key({ key: 'Enter' }));
    await app.updateComplete;
    expect([app.tab, app.querySelector('.palette'), document.activeElement]).toEqual(['sessions', null, before]);
  });

  it('puts a skill entry into the chat composer', async () => {
    const app = await openConnected();
    app.setTab('logs');
    document.dispatchEvent(key({ key: 'k', metaKey: true }));
    await app.updateComplete;
    const query = app.querySelector<HTMLInputElement>('.palette__query')!;
    query.value = 'shell';
    query.dispatchEvent(new Event('input'));
    await app.updateComplete;
    query.dispatchEvent(key({ key: 'Enter' }));
    expect([app.tab, app.controllers.chat.message]).toEqual(['chat', '/skill shell ']);
  });
});

describe('layout modes and desktop content', () => {
  it.each([
    ['/chat?onboarding=YES', true],
    ['/chat?onboarding=0', false],
  ])('%s hides the sidebar: %s', async (address, hidden) => {
    const app = await openConnected(`${address}#token=t`);
    expect([app.onboarding, app.querySelector('.sidebar') === null, app.querySelector('.shell--onboarding') !== null]).toEqual([hidden, hidden, hidden]);
  });

  it.each([
    [false, 'the configuration editor on the channel sections', '[data-view="config"]', 1],
    [true, 'the channel editor', '.channel-editor-scroll brimvale-config-channels', 0],
  ])('the messages tab in the desktop client (%s) shows %s', async (desktop, _what, selector, configLoads) => {
    if (desktop) vi.stubGlobal('__BRIMVALE__', { core: { invoke: async (command: string) => (command === 'get_service_status' ? OWN_GATEWAY : null) } });
    const app = await openConnected();
    const loadConfig = vi.spyOn(app.controllers.config, 'load');
    app.setTab('messages');
    // The channel editor is a chunk of its own; on a loaded machine its import takes seconds.
    await vi.waitFor(async () => {
      await app.updateComplete;
      expect(app.querySelector(selector)).not.toBeNull();
    }, { timeout: 10_000 });
    expect(loadConfig).toHaveBeenCalledTimes(configLoads);
  });

  it('keeps the newer configuration snapshot when an older request is answered after it', async () => {
    const app = await openConnected();
    const socket = FakeWebSocket.latest();
    const asked = () => socket.requests().filter((r) => r.method === 'config.get');
    const before = asked().length;
    app.loadConfig();
    app.loadConfig();
    await vi.waitFor(() => expect(asked()).toHaveLength(before + 2));
    const [older, newer] = asked().slice(before);
    const snapshot = (primary: string) => ({ payload: { config: { agents: { defaults: { model: { primary } } } }, hash: primary } });
    socket.respond(newer, snapshot('darazor/newer'));
    await vi.waitFor(() => expect(app.currentPrimaryModel).toBe('darazor/newer'));
    socket.respond(older, snapshot('darazor/older'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(app.currentPrimaryModel).toBe('darazor/newer');
  });

  it('the AI model tab takes the primary model of the configuration snapshot it loads on entry', async () => {
    const uninstall = new FakeDesktopBridge().reply('get_service_status', OWN_GATEWAY).reply('get_config', {}).reply('get_official_providers', [])
      .reply('get_ai_config', { primary_model: 'darazor/kimi-k2', configured_providers: [], available_models: [] }).install();
    // The hosted service's model list comes from a local fake, never from its real hosts.
    const modelList = vi.spyOn(window, 'fetch').mockImplementation(async () => new Response(JSON.stringify({ data: [{ id: 'kimi-k2' }] })));
    const app = await openConnected();
    app.setTab('darazor');
    const socket = FakeWebSocket.latest();
    const request = await vi.waitFor(() => socket.request('config.get')!);
    socket.respond(request, { payload: { config: { agents: { defaults: { model: { primary: 'darazor/kimi-k2' } } } }, hash: 'h1' } });
    await vi.waitFor(() => expect([app.currentPrimaryModel, app.darazorSelectedModel]).toEqual(['darazor/kimi-k2', 'kimi-k2']));
    await app.updateComplete;
    expect(app.querySelector('.darazor-tab brimvale-custom-providers')).not.toBeNull();
    await vi.waitFor(() => expect(modelList).toHaveBeenCalledWith(hostedModelListUrl(HOSTED_SERVICE_HOSTS.primary), expect.anything()));
    uninstall();
  });

  it('stops its polls and listeners when detached', async () => {
    const app = await openConnected();
    app.remove();
    window.dispatchEvent(new MessageEvent('message', { origin: APP_ORIGIN, data: { type: 'brimvale:navigate', tab: 'logs' } }));
    expect([app.tab, app.gateway.client]).toEqual(['chat', null]);
  });
});
