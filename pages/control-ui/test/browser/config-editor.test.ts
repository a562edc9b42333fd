// The configuration editor and the channels view in Chromium against the
// stand-in gateway: a save refused after another client's change (also
// across a reload of the unsaved edits), secrets masked on the page while
// the saved file keeps them (also after a raw edit undone), a secret typed
// key by key, masks that no longer stand in their own entry, the WhatsApp QR
// log-in, and the messages tab without the desktop bridge.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { browserSuite, type OpenOptions } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'config-editor-token';
const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

interface RecordedRequest {
  method: string;
  params: Record<string, unknown>;
}

const seedConfig = (document: unknown) => gateway().control('POST', '/fixtures/config', { document });
const requestsOf = async (method: string) => (await gateway().control<{ requests: RecordedRequest[] }>('GET', '/requests'))
  .requests.filter((request) => request.method === method);

// Each test's page is closed after it, so no earlier page adds requests.
let closePage: (() => Promise<void>) | null = null;
afterEach(async () => {
  await closePage?.();
  closePage = null;
});

async function openTab(route: string, options: OpenOptions = {}): Promise<Page> {
  await gateway().control('DELETE', '/requests');
  const ui = await open(`${route}#token=${TOKEN}`, options);
  closePage = ui.close;
  return ui.page;
}

// Every text the page shows or holds in a field.
const pageTexts = (page: Page) => page.evaluate(() => [
  document.body.innerText,
  ...[...document.querySelectorAll('input, textarea')].map((field) => (field as HTMLInputElement).value),
].join('\n'));

// Only a guard against a hang: a page's load, hello and several steps take
// their time on a loaded machine.
const SLOW_TEST_MS = 90_000;

const field = (page: Page, path: string) => page.locator(`[data-path="${path}"]`).first();

type GatewayAnswer = Record<string, unknown>;

// Another client of the gateway: a second page of the control UI, calling
// the gateway through its own connection.
async function secondConnection() {
  const ui = await open(`/overview#token=${TOKEN}`);
  await ui.page.waitForFunction(() => (document.querySelector('brimvale-app') as unknown as { gateway?: { connected: boolean } } | null)?.gateway?.connected === true);
  const request = (method: string, params: object = {}) => ui.page.evaluate(([name, body]) => {
    const app = document.querySelector('brimvale-app') as unknown as { gateway: { client: { request(m: string, p: object): Promise<GatewayAnswer> } } };
    return app.gateway.client.request(name, body);
  }, [method, params] as const);
  return { request, close: ui.close };
}

// The configuration file as the gateway holds it, read through a second connection.
async function storedConfig(): Promise<GatewayAnswer> {
  const other = await secondConnection();
  try {
    return JSON.parse((await other.request('config.get')).raw as string) as GatewayAnswer;
  } finally {
    await other.close();
  }
}

describe('the configuration editor against the stand-in gateway', { timeout: SLOW_TEST_MS }, () => {
  it('keeps the working copy and shows the gateway error when another client changed the file first', async () => {
    await seedConfig({ gateway: { mode: 'local', port: 28789 } });
    const page = await openTab('/infrastructure');
    const port = field(page, 'gateway.port').locator('input');
    await port.fill('31000');
    await port.dispatchEvent('change');
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(1);

    await seedConfig({ gateway: { mode: 'local', port: 28790 } });
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor .callout--danger').textContent())
      .toBe('config changed since last load; re-run config.get and retry');
    expect(await port.inputValue()).toBe('31000');
    expect(await page.locator('.config-editor__dirty').count()).toBe(1);
    const [save] = await requestsOf('config.set');
    expect(JSON.parse(save!.params.raw as string)).toEqual({ gateway: { mode: 'local', port: 31000 } });
  });

  it('refuses number typos and numbers out of bounds at the field, sends nothing while one shows, and shows what was stored after a save', async () => {
    const seeded = { gateway: { mode: 'local', port: 28789, reload: { debounceMs: 300 } } };
    await seedConfig(seeded);
    const page = await openTab('/infrastructure');
    const port = field(page, 'gateway.port').locator('input');
    const portError = field(page, 'gateway.port').locator('.config-field__error');
    await expect.poll(() => port.inputValue()).toBe('28789');
    for (const [typed, error] of [['8080-', 'Not a number'], ['8e', 'Not a number'], ['99999', 'Must be at most 65535']] as const) {
      await port.fill(typed);
      await port.dispatchEvent('change');
      await expect.poll(() => portError.textContent()).toBe(error);
      expect(await port.inputValue()).toBe(typed);
    }
    const debounce = field(page, 'gateway.reload.debounceMs').locator('input');
    await debounce.fill('500');
    await debounce.dispatchEvent('change');
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor .callout--danger').textContent()).toContain('gateway.port');
    expect(await requestsOf('config.set')).toEqual([]);
    expect(await storedConfig()).toEqual(seeded);

    await port.fill('8080');
    await port.dispatchEvent('change');
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    expect(await storedConfig()).toEqual({ gateway: { mode: 'local', port: 8080, reload: { debounceMs: 500 } } });
    expect([await port.inputValue(), await debounce.inputValue(), await portError.count()]).toEqual(['8080', '500', 0]);
  });

  it('shows secrets masked in the raw text while the saved file keeps them', async () => {
    await seedConfig({
      gateway: { mode: 'local', auth: { token: 'gw-secret-1' } },
      env: { vars: { OPENAI_API_KEY: 'sk-secret-3' } },
      logging: { level: 'info' },
    });
    const page = await openTab('/config');
    await field(page, 'logging.level').waitFor();
    await page.locator('[data-mode="raw"]').click();
    const raw = page.locator('.config-raw__text');
    expect(await raw.inputValue()).toContain('"OPENAI_API_KEY": "[REDACTED]"');
    for (const secret of ['gw-secret-1', 'sk-secret-3']) expect(await pageTexts(page)).not.toContain(secret);

    // An edit of the masked text: the save sends the real secrets back.
    await raw.fill((await raw.inputValue()).replace('"info"', '"debug"'));
    await page.locator('[data-action="save"]').click();
    await expect.poll(async () => (await requestsOf('config.set')).length).toBe(1);
    expect(JSON.parse((await requestsOf('config.set'))[0]!.params.raw as string)).toEqual({
      gateway: { mode: 'local', auth: { token: 'gw-secret-1' } },
      env: { vars: { OPENAI_API_KEY: 'sk-secret-3' } },
      logging: { level: 'debug' },
    });
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
  });

  it('refuses a save after a reload that came while edits were unsaved, when another client changed the file meanwhile', async () => {
    await seedConfig({ logging: { level: 'info' } });
    const page = await openTab('/config');
    const file = field(page, 'logging.file').locator('input');
    await file.fill('/tmp/mine.log');
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(1);

    const other = await secondConnection();
    try {
      const { hash } = await other.request('config.get');
      await other.request('config.set', { raw: JSON.stringify({ logging: { level: 'warn' } }), baseHash: hash });
    } finally {
      await other.close();
    }
    // Another configuration tab and back: the file is loaded again.
    await gateway().control('DELETE', '/requests');
    await page.locator('.nav-item[data-tab="messages"]').click();
    await expect.poll(async () => (await requestsOf('config.get')).length).toBe(1);
    await page.locator('.nav-item[data-tab="config"]').click();
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor .callout--danger').textContent())
      .toBe('config changed since last load; re-run config.get and retry');
    expect(await file.inputValue()).toBe('/tmp/mine.log');
    expect(await page.locator('.config-editor__dirty').count()).toBe(1);
    expect(await storedConfig()).toEqual({ logging: { level: 'warn' } });
  });

  it('keeps a secret when a character typed into its value in the raw text is deleted again before the save', async () => {
    const seeded = { channels: { telegram: { enabled: true, botToken: 'tg-secret-9' } }, logging: { level: 'info' } };
    await seedConfig(seeded);
    const page = await openTab('/config');
    await field(page, 'logging.level').waitFor();
    await page.locator('[data-mode="raw"]').click();
    const raw = page.locator('.config-raw__text');
    const shown = await raw.inputValue();
    expect(shown).toContain('"botToken": "[REDACTED]"');
    await raw.evaluate((area, at) => {
      const text = area as HTMLTextAreaElement;
      text.focus();
      text.setSelectionRange(at, at);
    }, shown.indexOf('"botToken": "[REDACTED]"') + '"botToken": "[REDACTED'.length);
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    expect(await raw.inputValue()).toBe(shown);
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    expect(await page.locator('.config-editor .callout--danger').count()).toBe(0);
    expect(await storedConfig()).toEqual(seeded);
  });

  it('keeps every key of a secret typed into an empty field, in a password input, and saves all of it', async () => {
    await seedConfig({ gateway: { mode: 'local', auth: { mode: 'password', password: '' } } });
    const page = await openTab('/infrastructure');
    const password = field(page, 'gateway.auth.password');
    await password.locator('input').click();
    await page.keyboard.type('hunter22');
    expect(await password.locator('input').evaluate((input) => [(input as HTMLInputElement).type, (input as HTMLInputElement).readOnly, document.activeElement === input]))
      .toEqual(['password', false, true]);
    expect(await password.locator('input').inputValue()).toBe('hunter22');
    expect(await password.locator('button').count()).toBe(1);
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    expect(await storedConfig()).toEqual({ gateway: { mode: 'local', auth: { mode: 'password', password: 'hunter22' } } });
    // Loaded again, it is the gateway's secret: masked until revealed.
    await expect.poll(() => password.locator('input').inputValue()).toBe('[REDACTED]');
  });

  // Two accounts with secrets; in the raw text the first is deleted and the
  // other renamed. Replaced at once, the text leaves no way to tell whose
  // secret the mask stands for: nothing is sent and the path is named. Edited
  // step by step, each step is clear and the renamed account keeps its own.
  const ACCOUNTS = { channels: { telegram: { accounts: [{ name: 'a', botToken: 'tg-a' }, { name: 'b', botToken: 'tg-b' }] } } };
  const deleteFirstAndRename = (text: string) => text
    .replace(/\{\s*"name": "a",\s*"botToken": "\[REDACTED\]"\s*\},\s*/, '').replace('"name": "b"', '"name": "c"');

  it('refuses a raw text replaced at once in which the first account is deleted and the other renamed, naming the path', async () => {
    await seedConfig(ACCOUNTS);
    const page = await openTab('/config');
    await page.locator('[data-mode="raw"]').click();
    const raw = page.locator('.config-raw__text');
    await raw.fill(deleteFirstAndRename(await raw.inputValue()));
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor .callout--danger').textContent()).toContain('channels.telegram.accounts.0.botToken');
    expect(await requestsOf('config.set')).toEqual([]);
    expect(await storedConfig()).toEqual(ACCOUNTS);
  });

  it('saves each account with its own secret when the first is deleted and the other renamed key by key', async () => {
    await seedConfig(ACCOUNTS);
    const page = await openTab('/config');
    await page.locator('[data-mode="raw"]').click();
    const raw = page.locator('.config-raw__text');
    const shown = await raw.inputValue();
    const first = /\{\s*"name": "a",\s*"botToken": "\[REDACTED\]"\s*\},\s*/.exec(shown)!;
    const select = (from: number, to: number) => raw.evaluate((area, [start, end]) => {
      (area as HTMLTextAreaElement).focus();
      (area as HTMLTextAreaElement).setSelectionRange(start!, end!);
    }, [from, to]);
    await select(first.index, first.index + first[0].length);
    await page.keyboard.press('Delete');
    const name = (await raw.inputValue()).indexOf('"name": "b"') + '"name": "'.length;
    await select(name, name + 1);
    await page.keyboard.type('c');
    await page.locator('[data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    expect(await page.locator('.config-editor .callout--danger').count()).toBe(0);
    expect(await storedConfig()).toEqual({ channels: { telegram: { accounts: [{ name: 'c', botToken: 'tg-b' }] } } });
  });

  it('masks a secret its UI hint names in the form until revealed', async () => {
    await seedConfig({ channels: { wecom: { encodingAesKey: 'aes-secret-2', corpId: 'corp' } } });
    const page = await openTab('/messages');
    const aesKey = field(page, 'channels.wecom.encodingAesKey');
    await aesKey.waitFor();
    expect(await aesKey.locator('input').inputValue()).toBe('[REDACTED]');
    expect(await pageTexts(page)).not.toContain('aes-secret-2');
    await aesKey.locator('button').click();
    expect(await aesKey.locator('input').inputValue()).toBe('aes-secret-2');
  });

  it('shows the configuration editor on the messages tab without the desktop bridge', async () => {
    await seedConfig({ channels: { telegram: { enabled: true } }, messages: { responsePrefix: '>' } });
    const page = await openTab('/messages');
    await page.locator('[data-view="config"][data-scope="Communication"] [data-section="channels"]').waitFor();
    expect(await page.locator('[data-section="messages"]').count()).toBe(1);
    expect(await page.locator('brimvale-config-channels').count()).toBe(0);
    expect(await page.locator('[data-section="gateway"]').count()).toBe(0);
  });
});

describe('the appearance tab', { timeout: SLOW_TEST_MS }, () => {
  it('switches the theme family and the roundness from its own section', async () => {
    await seedConfig({ ui: { seamColor: '#123456' } });
    const page = await openTab('/appearance', { colorScheme: 'dark', reducedMotion: 'reduce' });
    await page.locator('[data-section="ui"]').waitFor();
    await page.locator('.theme-choice[data-family="knot"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('brimknot');
    await page.locator('.radius-choice[data-radius="100"]').click();
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--radius-md'))).toBe('20px');
    expect(await page.locator('.theme-choice[data-family="knot"]').getAttribute('aria-checked')).toBe('true');
    expect((await page.locator('.theme-choice__label').allTextContents())).toEqual(['Vale', 'Knot', 'Dash']);
  });
});

describe('the channels view against the stand-in gateway', { timeout: SLOW_TEST_MS }, () => {
  it('probes when it opens and runs the WhatsApp QR log-in to the log-out', async () => {
    await gateway().control('POST', '/fixtures/channels', {});
    const page = await openTab('/channels');
    const whatsapp = page.locator('[data-channel="whatsapp"]');
    await whatsapp.waitFor();
    expect((await requestsOf('channels.status'))[0]!.params).toEqual({ probe: true, timeoutMs: 8000 });

    await whatsapp.locator('[data-action="show-qr"]').click();
    await expect.poll(() => whatsapp.locator('.channel-login__qr').getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    await whatsapp.locator('[data-action="wait"]').click();
    await expect.poll(() => whatsapp.locator('.channel-login__message').textContent()).toBe('Linked.');
    expect(await whatsapp.locator('.channel-login__qr').count()).toBe(0);
    await expect.poll(() => whatsapp.locator('.channel-card__header').textContent()).toContain('Linked');

    await whatsapp.locator('[data-action="logout"]').click();
    await expect.poll(() => whatsapp.locator('.channel-login__message').textContent()).toBe('已登出。');
    await expect.poll(() => whatsapp.locator('.channel-card__header').textContent()).toContain('Not linked');
    expect((await requestsOf('channels.logout'))[0]!.params).toEqual({ channel: 'whatsapp' });
  });

  it('saves and imports the Nostr profile through the gateway HTTP side', async () => {
    await gateway().control('POST', '/fixtures/channels', { relayProfile: { name: 'from-relay', about: 'relay about' } });
    const page = await openTab('/channels');
    const nostr = page.locator('[data-channel="nostr"]');
    await nostr.locator('[data-action="edit-profile"]').click();
    await nostr.locator('input[name="name"]').fill('brimvale');
    await nostr.locator('[data-action="save-profile"]').click();
    await expect.poll(() => nostr.locator('.channel-login__message').textContent()).toBe('Profile saved.');
    await nostr.locator('[data-action="import-profile"]').click();
    await expect.poll(() => nostr.locator('input[name="about"]').inputValue()).toBe('relay about');
    expect(await nostr.locator('input[name="name"]').inputValue()).toBe('from-relay');
  });
});
