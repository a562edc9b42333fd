// The fake desktop bridge in a real page: the page sees the shell's globals
// from its first script on, and the test process answers its calls, sends it
// events and writes to its channels.
import { describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { attachFakeBridge, browserSuite, startPageServer } from './harness';

const { open } = browserSuite(() => startPageServer('embedded'));

type Bridge = {
  core: { invoke(command: string, args?: unknown): Promise<unknown>; Channel: new (onmessage: (message: unknown) => void) => unknown };
  event: { listen(event: string, handler: (event: unknown) => void): Promise<() => Promise<void>> };
};
type PageWindow = Window & { __BRIMVALE__: Bridge; __heard: unknown[]; __stop?: () => Promise<void> };

describe('the fake bridge in the browser', () => {
  it('answers calls, delivers events and channel messages, and logs every call', async () => {
    const bridge = new FakeDesktopBridge()
      .reply('get_desktop_config', { lanAccess: true })
      .fail('start_service', 'Gateway 启动失败')
      .handle('desktop_download_update', async ({ onEvent }) => {
        await bridge.sendToChannel(onEvent, { event: 'Progress', data: { chunkLength: 5 } });
        return null;
      });
    const ui = await open('/', { beforeLoad: (page) => attachFakeBridge(page, bridge) });
    try {
      const { page } = ui;
      expect(await page.evaluate(() => typeof (window as unknown as PageWindow).__BRIMVALE__.core.invoke)).toBe('function');
      expect(await page.evaluate(() => (window as unknown as PageWindow).__BRIMVALE__.core.invoke('get_desktop_config'))).toEqual({ lanAccess: true });
      expect(await page.evaluate(() => (window as unknown as PageWindow).__BRIMVALE__.core.invoke('start_service', {}).catch((error: unknown) => `rejected: ${error}`))).toBe('rejected: Gateway 启动失败');

      await page.evaluate(async () => {
        const view = window as unknown as PageWindow;
        view.__heard = [];
        view.__stop = await view.__BRIMVALE__.event.listen('gateway-status', (event) => view.__heard.push(event));
        const channel = new view.__BRIMVALE__.core.Channel((message) => view.__heard.push(message));
        await view.__BRIMVALE__.core.invoke('desktop_download_update', { onEvent: channel });
      });
      expect(await bridge.emit('gateway-status', '正在启动 Gateway...')).toBe(1);
      expect(await page.evaluate(() => (window as unknown as PageWindow).__heard)).toEqual([
        { event: 'Progress', data: { chunkLength: 5 } },
        { event: 'gateway-status', id: expect.any(Number), payload: '正在启动 Gateway...' },
      ]);
      await page.evaluate(() => (window as unknown as PageWindow).__stop!());
      expect(bridge.listenerCount('gateway-status')).toBe(0);
      expect(bridge.commandsCalled()).toEqual(['get_desktop_config', 'start_service', 'desktop_download_update']);
      expect(bridge.callsOf('desktop_download_update')).toEqual([{ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) }]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  });
});
