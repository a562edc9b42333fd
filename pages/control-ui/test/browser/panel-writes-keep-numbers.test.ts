// The desktop panels' writes to brimvale.json in Chromium, against a fake
// bridge that keeps the file as text with every integer exact: a panel's
// save changes its own members and leaves every other number as the file
// wrote it (Discord ids above 2^53 included), byte for byte.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { ExactConfigFile, fileText, parseExact } from '../support/desktop/exact-config-file';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { HOSTED_SERVICE_HOSTS, hostedModelListUrl } from '../../src/panels/ai/hosted-service';
import { attachFakeBridge, browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'panel-writes-token';
const { open } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const STORED = `{
  "agents": {
    "defaults": {
      "models": {
        "acme/m1": {
          "params": {
            "seed": 9007199254740993
          }
        }
      }
    }
  },
  "channels": {
    "discord": {
      "allowFrom": [
        123456789012345678,
        987654321098765432
      ]
    }
  },
  "tools": {
    "profile": "full"
  }
}`;

/** The stored text with `change` laid over its parsed value, in the file form. */
function storedWith(change: (document: Record<string, any>) => void): string {
  const document = parseExact(STORED) as Record<string, any>;
  change(document);
  return fileText(document);
}

async function openTab(address: string, file: ExactConfigFile, beforeLoad?: (page: Page) => Promise<unknown>) {
  return open(`${address}#token=${TOKEN}`, {
    beforeLoad: async (page) => {
      await attachFakeBridge(page, file.bridge);
      await beforeLoad?.(page);
    },
  });
}

describe('a desktop panel that writes brimvale.json', () => {
  it('a tool preset sends only its member; the large integers stay as written', async () => {
    const file = new ExactConfigFile(
      new FakeDesktopBridge().reply('get_desktop_config', {}).reply('autostart_is_enabled', false).reply('get_exec_approvals', {}),
      STORED,
    );
    const ui = await openTab('/system-settings', file);
    try {
      const section = ui.page.locator('brimvale-system-settings .section--tool-profile');
      await section.getByRole('button', { name: '编程' }).click();
      await expect.poll(() => file.bridge.callsOf('save_config').length).toBe(1);
      expect(file.bridge.calls.find((call) => call.command === 'save_config')?.argsJson).toBe('{"config":{"tools":{"profile":"coding"}}}');
      expect(file.text).toBe(storedWith((document) => { document.tools.profile = 'coding'; }));
      expect(file.text).toContain('123456789012345678');
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });

  it('saving the hosted service\'s key changes the provider and the stamp; the large integers stay as written', async () => {
    const file = new ExactConfigFile(new FakeDesktopBridge().reply('get_official_providers', []).reply('get_ai_config', {
      primary_model: null, configured_providers: [], available_models: [],
    }), STORED);
    const ui = await openTab('/darazor', file, (page) => page.route(hostedModelListUrl(HOSTED_SERVICE_HOSTS.primary), (route) => route.fulfill({
      status: 200, headers: { 'access-control-allow-origin': '*' }, json: { object: 'list', data: [{ id: 'deepseek-chat' }] },
    })));
    try {
      const tab = ui.page.locator('.darazor-tab');
      await tab.locator('.darazor-key-input').fill('sk-hosted-0123456789abcdef');
      await tab.getByRole('button', { name: '保存配置' }).click();
      await expect.poll(() => file.bridge.callsOf('save_config').length).toBe(1);
      const sent = parseExact(file.bridge.calls.find((call) => call.command === 'save_config')!.argsJson) as Record<string, any>;
      expect(Object.keys(sent.config).sort()).toEqual(['meta', 'models']);
      const touchedAt = sent.config.meta.lastTouchedAt as string;
      expect(file.text).toBe(storedWith((document) => {
        document.meta = { lastTouchedAt: touchedAt };
        document.models = { providers: { darazor: { apiKey: 'sk-hosted-0123456789abcdef', baseUrl: sent.config.models.providers.darazor.baseUrl } } };
      }));
      expect(file.text).toContain('9007199254740993');
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  });
});
