// The gateway client in Chromium against the stand-in gateway, opened
// through the address the desktop client loads ("/#token=..."): the signed
// connect, the reconnect after the gateway restarts, and a sequence gap.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { attachFakeBridge, browserSuite, readStorage } from './harness';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'browser-test-token';

interface RecordedRequest {
  connection: number;
  method: string;
  params: Record<string, unknown>;
}
interface GatewayState {
  connections: { id: number; hello: boolean }[];
}

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

type AppState = { connected: boolean; lastError: string | null };
const appState = (page: Page) => page.evaluate(() => {
  const { gateway: state } = document.querySelector('brimvale-app') as unknown as { gateway: AppState };
  return { connected: state.connected, lastError: state.lastError };
});
const waitUntilConnected = (page: Page) => page.waitForFunction(
  () => (document.querySelector('brimvale-app') as unknown as { gateway?: AppState } | null)?.gateway?.connected === true,
  undefined,
  { timeout: 20_000 },
);
const connectRequests = async () => (await gateway().control<{ requests: RecordedRequest[] }>('GET', '/requests'))
  .requests.filter((r) => r.method === 'connect');
const helloConnections = async () => (await gateway().control<GatewayState>('GET', '/state')).connections.filter((c) => c.hello);

describe('the gateway connection in a real browser', () => {
  it('connects with the address token and a device signature the gateway verified, reconnects after a restart and after a gap', async () => {
    const ui = await open(`/#token=${TOKEN}`);
    try {
      // The signed connect: the stand-in answers with a device token only
      // after checking the signature with node:crypto.
      await waitUntilConnected(ui.page);
      const [first] = await connectRequests();
      expect(first.params).toMatchObject({ auth: { token: TOKEN }, client: { id: 'brimvale-control-ui', mode: 'webchat' } });
      expect((first.params.device as { nonce: string }).nonce).toMatch(/^[0-9a-f-]{36}$/);
      const local = await readStorage(ui.page, 'localStorage');
      const identity = JSON.parse(local['brimvale-device-identity-v1']) as { deviceId: string };
      const auth = JSON.parse(local['brimvale.device.auth.v1']) as { deviceId: string; tokens: Record<string, { token: string }> };
      expect(auth.deviceId).toBe(identity.deviceId);
      expect(auth.tokens.operator.token).toMatch(/^[A-Za-z0-9_-]{32}$/);

      // A restart: "shutdown" and 1012 leave the page at the gate with the
      // reason, and the client comes back by itself once the gateway does.
      await gateway().stop();
      await expect.poll(() => appState(ui.page)).toEqual({ connected: false, lastError: 'Disconnected: gateway stopping' });
      await expect.poll(() => ui.page.locator('.login-gate .callout--danger').textContent()).toBe('Disconnected: gateway stopping');
      await gateway().start();
      await waitUntilConnected(ui.page);
      expect(await helloConnections()).toHaveLength(1);

      // A gap: the page says so and reconnects with a new client. Without a
      // challenge the new hello waits 750 ms, long enough to see the text.
      await gateway().control('PUT', '/scenario', { challenge: 'never' });
      await gateway().control('POST', '/events', { event: 'tick', payload: {} });
      await gateway().control('POST', '/events', { event: 'tick', payload: {}, gap: 1 });
      await expect.poll(() => appState(ui.page)).toEqual({
        connected: false, lastError: 'event gap detected (expected seq 2, got 3); reconnecting',
      });
      await waitUntilConnected(ui.page);
      const connects = await connectRequests();
      expect(connects).toHaveLength(2);
      expect(connects[1].connection).not.toBe(connects[0].connection);
      expect((connects[1].params.device as { nonce: string }).nonce).toBe('');
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
    // Two gateway starts and three hellos: more than one page's worth of time.
  }, 90_000);

  // In the client's window: while the client does not confirm the gateway on
  // the page's port as its own (it ended, and anyone may bind the port), the
  // page opens no socket to the port, let alone sends the token; it connects
  // again once the client confirms a gateway there.
  it('in the desktop client, connects only while the client confirms the gateway as its own', async () => {
    let confirmed = false;
    await gateway().control('DELETE', '/requests');
    const bridge = new FakeDesktopBridge();
    const ui = await open(`/#token=${TOKEN}`, {
      beforeLoad: (page) => attachFakeBridge(page, bridge.handle('get_service_status', () => (
        { running: confirmed, pid: confirmed ? 4100 : null, port: Number(new URL(page.url()).port) }))),
    });
    const asked = () => bridge.callsOf('get_service_status').length;
    const connections = async () => (await gateway().control<GatewayState>('GET', '/state')).connections.length;
    try {
      await expect.poll(asked, { timeout: 20_000 }).toBeGreaterThanOrEqual(3);
      expect([await connections(), await connectRequests()]).toEqual([0, []]);
      expect((await appState(ui.page)).lastError).toContain('gateway not confirmed by the desktop client');

      confirmed = true;
      await waitUntilConnected(ui.page);
      expect((await connectRequests())[0].params).toMatchObject({ auth: { token: TOKEN } });

      // The gateway ends; a gateway on the port is not confirmed: nothing goes to it.
      confirmed = false;
      await gateway().stop();
      await gateway().start();
      const before = asked();
      await expect.poll(asked, { timeout: 20_000 }).toBeGreaterThanOrEqual(before + 2);
      expect([await connections(), await connectRequests()]).toEqual([0, []]);

      confirmed = true;
      await waitUntilConnected(ui.page);
      expect(await connectRequests()).toHaveLength(1);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 90_000);
});
