// The instances tab through the application against the stand-in gateway:
// the connected page and the seeded beacons listed, hosts hidden on request,
// and a failed refresh shown in the view's callout while the page goes on.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'instances-test-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const BEACONS = [
  {
    instanceId: 'node-1', host: 'build-box', ip: '10.0.0.8', mode: 'node', roles: ['node'], scopes: ['node.exec'],
    platform: 'linux', deviceFamily: 'Linux', modelIdentifier: 'x86_64', version: '2.3.1', lastInputSeconds: 125, reason: 'periodic',
  },
  {
    instanceId: 'mac-1', host: 'studio', ip: '192.168.1.20', mode: 'ui', roles: ['operator'],
    scopes: ['operator.admin', 'operator.read', 'operator.write', 'operator.pairing'], platform: 'macos', deviceFamily: 'Mac', reason: 'launch',
  },
];

const cells = (page: Page, key: string) => page.locator(`[data-view=instances] tbody td[data-key=${key}]`).allTextContents();
const shownTab = (page: Page) => page.locator('.shell').getAttribute('data-tab');

describe('the instances tab', () => {
  it('lists the beacons; a failed refresh shows the callout while the rest of the page works', async () => {
    await gateway().control('POST', '/fixtures/instances', { entries: BEACONS });
    const ui = await open(`/instances#token=${TOKEN}`);
    try {
      const { page } = ui;
      // This page's own connection first, then the seeded beacons.
      await expect.poll(() => cells(page, 'host'), { timeout: 20_000 }).toEqual(['stand-in', 'build-box', 'studio']);
      expect(await cells(page, 'mode')).toEqual(['webchat', 'node', 'ui']);
      expect((await cells(page, 'scopes'))[2]).toBe('4 scopes');
      expect((await cells(page, 'lastInput'))[1]).toBe('2m ago');

      await page.locator('[data-action=hide-hosts]').check();
      expect(await cells(page, 'address')).toEqual(['••••••', '••••••', '••••••']);

      await gateway().control('PUT', '/scenario', { responses: { 'system-presence': { error: { code: 'UNAVAILABLE', message: 'presence store offline' } } } });
      await page.locator('[data-action=refresh]').click();
      await expect.poll(() => page.locator('[data-view=instances] .callout--danger').textContent()).toBe('presence store offline');
      // The list loaded before stays, and so does the rest of the page.
      expect(await cells(page, 'mode')).toEqual(['webchat', 'node', 'ui']);
      await page.locator('.nav-item[data-tab="sessions"]').click();
      await expect.poll(() => shownTab(page)).toBe('sessions');
      expect(await page.locator('.content-header__title').textContent()).toBe('Sessions');

      // A beacon's news replaces the list and clears the error.
      await page.locator('.nav-item[data-tab="instances"]').click();
      await expect.poll(() => page.locator('[data-view=instances] .callout--danger').count()).toBe(1);
      await gateway().control('PUT', '/scenario', {});
      await gateway().control('POST', '/events', { event: 'presence', payload: { presence: [BEACONS[0]] } });
      await expect.poll(() => cells(page, 'mode')).toEqual(['node']);
      expect(await page.locator('[data-view=instances] .callout--danger').count()).toBe(0);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });
});
