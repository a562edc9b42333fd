import { afterEach, describe, expect, it, vi } from 'vitest';
import { DESKTOP_INVOKE_UNAVAILABLE, canInvokeDesktop, desktopErrorText, desktopInvoke, isDesktopShell } from './bridge';
import { canListenDesktopEvents, listenDesktopEvent, openDesktopChannel } from './events';
import { FakeDesktopBridge, deferred } from '../../test/support/desktop/fake-bridge';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('detecting the desktop client', () => {
  it.each([
    { name: 'an ordinary browser', globals: {}, shell: false, invoke: false },
    { name: 'the global API object', globals: { __BRIMVALE__: { core: { invoke: () => 1 } } }, shell: true, invoke: true },
    { name: 'only the internal IPC object', globals: { __BRIMVALE_INTERNALS__: {} }, shell: true, invoke: false },
    { name: 'a global API object without invoke', globals: { __BRIMVALE__: { core: {} } }, shell: true, invoke: false },
    { name: 'falsy globals', globals: { __BRIMVALE__: 0, __BRIMVALE_INTERNALS__: '' }, shell: false, invoke: false },
  ])('$name: desktop $shell, can invoke $invoke', async ({ globals, shell, invoke }) => {
    for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value);
    expect(isDesktopShell()).toBe(shell);
    expect(canInvokeDesktop()).toBe(invoke);
    if (!invoke) await expect(desktopInvoke('get_config')).rejects.toThrow(DESKTOP_INVOKE_UNAVAILABLE);
  });

  it('asks again at each use', () => {
    expect(isDesktopShell()).toBe(false);
    vi.stubGlobal('__BRIMVALE_INTERNALS__', {});
    expect(isDesktopShell()).toBe(true);
  });

  it('is false without a window', () => {
    expect(isDesktopShell(undefined as never)).toBe(false);
  });

  it('reports nothing to listen to and no channel without the bridge', async () => {
    expect(canListenDesktopEvents()).toBe(false);
    await expect(listenDesktopEvent('terminal-output', () => {})).resolves.toBeNull();
    expect(openDesktopChannel(() => {})).toBeNull();
  });
});

describe('the fake desktop bridge', () => {
  let uninstall: () => void = () => {};
  afterEach(() => uninstall());
  const install = (bridge: FakeDesktopBridge) => {
    uninstall = bridge.install();
    return bridge;
  };

  it('answers each command from its handler and logs the arguments as the client receives them', async () => {
    const bridge = install(new FakeDesktopBridge()
      .reply('get_config', { gateway: { port: 28789 } })
      .handle('save_config', ({ config }) => ({ saved: Object.keys(config as object) })));
    expect(isDesktopShell()).toBe(true);
    await expect(desktopInvoke('get_config')).resolves.toEqual({ gateway: { port: 28789 } });
    await expect(desktopInvoke('save_config', { config: { proxy: { enabled: true } }, skip: undefined, when: new Date(0) })).resolves.toEqual({ saved: ['proxy'] });
    expect(bridge.commandsCalled()).toEqual(['get_config', 'save_config']);
    expect(bridge.callsOf('save_config')).toEqual([{ config: { proxy: { enabled: true } }, when: '1970-01-01T00:00:00.000Z' }]);
  });

  it.each([
    { name: 'a failing command', setup: (b: FakeDesktopBridge) => b.fail('save_config', '写入配置文件失败: disk full'), error: '写入配置文件失败: disk full' },
    { name: 'a handler that throws an Error', setup: (b: FakeDesktopBridge) => b.handle('save_config', () => { throw new Error('boom'); }), error: 'boom' },
    { name: 'a command without a handler', setup: () => {}, error: 'Command save_config not found' },
  ])('rejects with the plain error text for $name', async ({ setup, error }) => {
    const bridge = new FakeDesktopBridge();
    setup(bridge);
    install(bridge);
    const failure = await desktopInvoke('save_config', {}).catch((reason: unknown) => reason);
    expect(failure).toBe(error);
    expect(desktopErrorText(failure)).toBe(error);
  });

  it('holds an answer until the test releases it', async () => {
    const answer = deferred();
    install(new FakeDesktopBridge().handle('get_ai_config', () => answer.promise));
    const settled = vi.fn();
    const call = desktopInvoke('get_ai_config').then(settled);
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();
    answer.resolve({ providers: [] });
    await call;
    expect(settled).toHaveBeenCalledWith({ providers: [] });
  });

  it('delivers events to the page\'s listeners until they stop listening', async () => {
    const bridge = install(new FakeDesktopBridge());
    const heard: unknown[] = [];
    const stop = await listenDesktopEvent<{ id: string; data: string }>('terminal-output', (event) => heard.push(event));
    expect(bridge.listenerCount('terminal-output')).toBe(1);
    expect(await bridge.emit('terminal-output', { id: 'term-1', data: 'hi' })).toBe(1);
    expect(await bridge.emit('terminal-exit', 'term-1')).toBe(0);
    expect(heard).toEqual([{ event: 'terminal-output', id: expect.any(Number), payload: { id: 'term-1', data: 'hi' } }]);
    await stop!();
    expect(bridge.listenerCount('terminal-output')).toBe(0);
    expect(await bridge.emit('terminal-output', { id: 'term-1', data: 'more' })).toBe(0);
  });

  it('lets a test refuse a listener', async () => {
    install(new FakeDesktopBridge().fail('plugin:event|listen', 'event not allowed'));
    await expect(listenDesktopEvent('gateway-ready', () => {})).rejects.toBe('event not allowed');
  });

  it('sends channel messages to the channel a call received', async () => {
    const progress: unknown[] = [];
    const bridge = install(new FakeDesktopBridge().handle('desktop_download_update', async ({ onEvent }, call) => {
      await bridge.sendToChannel(onEvent, { event: 'Started', data: { contentLength: 10 } });
      await bridge.sendToChannel(call.args.onEvent, { event: 'Finished' });
      return null;
    }));
    const channel = openDesktopChannel((message) => progress.push(message));
    await desktopInvoke('desktop_download_update', { onEvent: channel });
    expect(bridge.callsOf('desktop_download_update')).toEqual([{ onEvent: `__CHANNEL__:${channel!.id}` }]);
    expect(progress).toEqual([{ event: 'Started', data: { contentLength: 10 } }, { event: 'Finished' }]);
    await expect(bridge.sendToChannel('__CHANNEL__:999', {})).rejects.toThrow('no channel');
  });

  it('is gone after uninstalling', () => {
    install(new FakeDesktopBridge());
    uninstall();
    expect(isDesktopShell()).toBe(false);
  });
});
