import { render } from 'lit';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { GatewayRequestError } from '../../gateway/errors';
import { formatTimeOfDay } from '../../i18n/i18n';
import type { GatewayHello } from '../../gateway/messages';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { OverviewController } from './controller';
import { renderOverview } from './view';

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

async function show(hello: GatewayHello | null, lastErrorCode: string | null = null, helloAtMs: number | null = null, logLines: string[] = []) {
  const page = fakeViewApp({ hello, helloAtMs, connection: { connected: true, lastError: null, lastErrorCode, eventLog: [], debugHealth: null } });
  page.answer('sessions.list', { count: 4 });
  page.answer('logs.tail', { cursor: 1, lines: logLines });
  page.fail('cron.status', new GatewayRequestError({ code: 'UNAVAILABLE', message: 'scheduler offline' }));
  const controller = new OverviewController(page.app);
  await controller.load();
  const container = document.createElement('div');
  document.body.append(container);
  render(renderOverview(controller), container);
  return Object.assign(container, { repaint: () => render(renderOverview(controller), container) });
}

describe('the overview', () => {
  it('asks for token and password unless a trusted proxy authenticates', async () => {
    const names = (c: HTMLElement) => [...c.querySelectorAll('.overview__access input')].map((i) => i.getAttribute('name'));
    expect(names(await show(null))).toEqual(['gatewayUrl', 'token', 'password', 'sessionKey']);
    expect(names(await show({ snapshot: { authMode: 'trusted-proxy' } }))).toEqual(['gatewayUrl', 'sessionKey']);
  });

  it('shows the hello\'s figures, a failed answer in its place and the rest', async () => {
    const container = await show({ snapshot: { uptimeMs: 7_500_000, policy: { tickIntervalMs: 30_000 } } });
    const stat = (name: string) => container.querySelector(`[data-stat="${name}"] strong`)?.textContent?.trim();
    expect([stat('uptime'), stat('tick'), stat('sessions'), stat('cron')]).toEqual(['2h 5m', '30,000 ms', '4', 'scheduler offline']);
  });

  it('counts the uptime on from the hello by the page\'s clock', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['Date'] });
    const container = await show({ snapshot: { uptimeMs: 5_000 } }, null, Date.now());
    const uptime = () => container.querySelector('[data-stat="uptime"] strong')?.textContent?.trim();
    expect(uptime()).toBe('5s');
    vi.setSystemTime(1_000_000 + 90_000);
    container.repaint();
    expect(uptime()).toBe('1m 35s');
  });

  it('shows each recent log line as its time, level and message', async () => {
    const at = Date.UTC(2026, 11, 15, 2, 22, 2);
    const container = await show(null, null, null, [
      JSON.stringify({ time: new Date(at).toISOString(), level: 'warn', subsystem: 'cron', message: 'job late' }),
      'a plain line',
    ]);
    const lines = [...container.querySelectorAll('.overview__log-line')].map((line) => line.textContent?.replace(/\s+/g, ' ').trim());
    expect(lines).toEqual([`${formatTimeOfDay(at)} warn job late`, 'a plain line']);
  });

  it('hints at pairing after a pairing refusal', async () => {
    const container = await show(null, 'PAIRING_REQUIRED');
    expect([...container.querySelectorAll('[data-hint]')].map((h) => h.getAttribute('data-hint'))).toContain('pairing');
  });
});
