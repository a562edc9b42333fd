// Unsaved edits in Chromium against the stand-in gateway: an edit made while
// a save's answer is held back by the gateway is still there afterwards and
// goes out with the next save (the configuration editor, an agent's
// settings, exec approvals), and a step that would drop unsaved edits (a
// reload, another exec approvals target, another agent) asks first and
// keeps them when declined.
import type { Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'unsaved-edits-token';
const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

// Long enough to type into the page while the answer is held.
const SAVE_DELAY_MS = 2_500;
// Only a guard against a hang: a page's load and a held save take their time on a loaded machine.
const SLOW_TEST_MS = 90_000;

type Json = Record<string, unknown>;

const requestsOf = (method: string) => gateway().requestsOf(method);
const holdAnswersTo = (...methods: string[]) => gateway().control('PUT', '/scenario', { delays: Object.fromEntries(methods.map((m) => [m, SAVE_DELAY_MS])) });

let closePage: (() => Promise<void>) | null = null;
afterEach(async () => {
  await gateway().control('PUT', '/scenario', {});
  await closePage?.();
  closePage = null;
});

const APPROVALS = { version: 1, agents: { '*': { allowlist: [{ pattern: '/usr/bin/git' }, { pattern: 'npm run *' }] } } };

async function openTab(route: string): Promise<Page> {
  await gateway().control('POST', '/fixtures/nodes', { approvals: APPROVALS });
  await gateway().control('DELETE', '/requests');
  const ui = await open(`${route}#token=${TOKEN}`);
  closePage = ui.close;
  return ui.page;
}

// The configuration file as the gateway holds it now.
async function storedConfig(page: Page): Promise<Json> {
  const answer = await page.evaluate(() => {
    const app = document.querySelector('brimvale-app') as unknown as { gateway: { client: { request(m: string): Promise<{ raw: string }> } } };
    return app.gateway.client.request('config.get');
  });
  return JSON.parse(answer.raw) as Json;
}

// Waits until the gateway has the save, then until its held answer came back.
async function whileSaveIsHeld(method: string, saves: number, button: Locator, during: () => Promise<void>) {
  await button.click();
  await expect.poll(async () => (await requestsOf(method)).length).toBe(saves);
  await during();
  await expect.poll(() => button.innerText()).not.toBe('Saving…');
}

const field = (page: Page, path: string) => page.locator(`[data-path="${path}"]`).first().locator('input');

async function typeInto(input: Locator, text: string) {
  await input.fill(text);
  await input.dispatchEvent('change');
}

describe('an edit made while its save is in flight', { timeout: SLOW_TEST_MS }, () => {
  it('stays in the configuration editor, marked unsaved, and the next save stores it', async () => {
    await gateway().control('POST', '/fixtures/config', { document: { proxy: { enabled: true, url: 'http://old:3128' }, logging: { file: '/tmp/a.log' } } });
    const page = await openTab('/config');
    const url = field(page, 'proxy.url');
    await expect.poll(() => url.inputValue()).toBe('http://old:3128');
    await typeInto(field(page, 'logging.file'), '/tmp/b.log');
    await holdAnswersTo('config.set');

    const save = page.locator('.config-editor [data-action="save"]');
    await whileSaveIsHeld('config.set', 1, save, () => typeInto(url, 'http://new:3128'));
    await expect.poll(() => page.locator('.config-editor .callout--danger').count()).toBe(0);
    expect(await url.inputValue()).toBe('http://new:3128');
    expect(await page.locator('.config-editor__dirty').count()).toBe(1);
    expect(await save.isDisabled()).toBe(false);

    await gateway().control('PUT', '/scenario', {});
    await save.click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    expect(await storedConfig(page)).toEqual({ proxy: { enabled: true, url: 'http://new:3128' }, logging: { file: '/tmp/b.log' } });
  });

  it('stays in the agent\'s settings, marked unsaved, and the next save stores it', async () => {
    await gateway().control('POST', '/fixtures/config', { document: { agents: { list: [{ id: 'main', model: 'openai/gpt-5', tools: { allow: ['read'] } }] } } });
    const page = await openTab('/agents');
    const model = page.locator('.agents__overview [data-field="model"]');
    await expect.poll(() => model.inputValue()).toBe('openai/gpt-5');
    await typeInto(model, 'openai/gpt-6');
    await page.locator('[data-panel="tools"]').click();
    const exec = page.locator('input[data-allow="exec"]');
    await exec.waitFor();
    await holdAnswersTo('config.set');

    const save = page.locator('[data-action="save-settings"]');
    await whileSaveIsHeld('config.set', 1, save, () => exec.check());
    expect(await exec.isChecked()).toBe(true);
    expect(await page.locator('[data-section="agent-settings"] .badge--warn').count()).toBe(1);

    await gateway().control('PUT', '/scenario', {});
    await save.click();
    await expect.poll(() => page.locator('[data-section="agent-settings"]').count()).toBe(0);
    expect(await storedConfig(page)).toEqual({ agents: { list: [{ id: 'main', model: 'openai/gpt-6', tools: { allow: ['read', 'exec'] } }] } });
  });

  it('stays in exec approvals, and the next save stores it with the saved file\'s hash', async () => {
    const page = await openTab('/nodes');
    const allowlist = page.locator('[data-section="exec-approvals"] .exec-allowlist[data-agent="*"]');
    const patterns = () => allowlist.locator('code').allInnerTexts();
    const add = async (pattern: string) => {
      await allowlist.locator('input[name="pattern"]').fill(pattern);
      await allowlist.locator('button[type="submit"]').click();
    };
    await expect.poll(patterns).toEqual(['/usr/bin/git', 'npm run *']);
    await add('/opt/a/*');
    await holdAnswersTo('exec.approvals.set');

    const save = page.locator('[data-action="save-approvals"]');
    await save.click();
    await expect.poll(async () => (await requestsOf('exec.approvals.set')).length).toBe(1);
    await add('/opt/b/*');
    await expect.poll(async () => (await gateway().control<{ requests: { method: string }[] }>('GET', '/requests')).requests
      .filter((r) => r.method === 'exec.approvals.get').length).toBeGreaterThan(1);
    expect(await patterns()).toEqual(['/usr/bin/git', 'npm run *', '/opt/a/*', '/opt/b/*']);
    expect(await save.isDisabled()).toBe(false);

    await gateway().control('PUT', '/scenario', {});
    await save.click();
    await expect.poll(async () => (await requestsOf('exec.approvals.set')).length).toBe(2);
    await expect.poll(() => save.isDisabled()).toBe(true);
    expect(await page.locator('[data-section="exec-approvals"] .callout--danger').count()).toBe(0);
    const [, second] = await requestsOf('exec.approvals.set');
    expect((second!.file as { agents: Record<string, { allowlist: { pattern: string }[] }> }).agents['*'].allowlist.map((e) => e.pattern))
      .toEqual(['/usr/bin/git', 'npm run *', '/opt/a/*', '/opt/b/*']);
  });
});

describe('a step that would drop unsaved edits', { timeout: SLOW_TEST_MS }, () => {
  it('the configuration editor\'s reload asks; declined, the edit stays; confirmed, the file shows again', async () => {
    await gateway().control('POST', '/fixtures/config', { document: { proxy: { url: 'http://old:3128' } } });
    const page = await openTab('/config');
    const url = field(page, 'proxy.url');
    await expect.poll(() => url.inputValue()).toBe('http://old:3128');
    await typeInto(url, 'http://typed:3128');
    const dialog = page.locator('.config-discard');

    await page.locator('.config-editor [data-action="reload"]').click();
    await expect.poll(() => dialog.count()).toBe(1);
    await gateway().control('DELETE', '/requests');
    await dialog.locator('[data-action="cancel"]').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect([await url.inputValue(), await page.locator('.config-editor__dirty').count(), await requestsOf('config.get')]).toEqual(['http://typed:3128', 1, []]);

    await page.locator('.config-editor [data-action="reload"]').click();
    await dialog.locator('[data-action="confirm"]').click();
    await expect.poll(() => url.inputValue()).toBe('http://old:3128');
    expect(await page.locator('.config-editor__dirty').count()).toBe(0);
  });

  it('exec approvals\' target switch asks; declined, the menu still shows the gateway and the edit stays', async () => {
    const page = await openTab('/nodes');
    const section = page.locator('[data-section="exec-approvals"]');
    const allowlist = section.locator('.exec-allowlist[data-agent="*"]');
    await expect.poll(() => allowlist.locator('code').count()).toBe(2);
    await allowlist.locator('input[name="pattern"]').fill('/opt/typed/*');
    await allowlist.locator('button[type="submit"]').click();
    const menu = section.locator('select[data-field="target"]');
    await expect.poll(() => menu.locator('option').count()).toBeGreaterThan(2);
    const node = await menu.locator('option').nth(2).getAttribute('value');

    await menu.selectOption(node!);
    const dialog = page.locator('.approvals-discard');
    await expect.poll(() => dialog.count()).toBe(1);
    await dialog.locator('[data-action="cancel"]').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await menu.inputValue()).toBe('');
    expect(await allowlist.locator('code').allInnerTexts()).toContain('/opt/typed/*');
    expect(await requestsOf('exec.approvals.node.get')).toEqual([]);

    await menu.selectOption(node!);
    await dialog.locator('[data-action="confirm"]').click();
    await expect.poll(async () => (await requestsOf('exec.approvals.node.get')).length).toBe(1);
    expect(await menu.inputValue()).toBe(node);
  });

  it('choosing another agent with a core file\'s text unsaved asks; declined, the text stays', async () => {
    const page = await openTab('/agents');
    await expect.poll(() => page.locator('.agents__detail').getAttribute('data-selected')).toBe('main');
    await page.locator('[data-panel="files"]').click();
    await page.locator('[data-action="open-file"][data-name="SOUL.md"]').click();
    const text = page.locator('.agents__editor textarea');
    await expect.poll(() => text.isEnabled()).toBe(true);
    await text.fill('# typed, not saved');

    await page.locator('[data-agent="ops"]').click();
    const dialog = page.locator('.agents-discard');
    await expect.poll(() => dialog.count()).toBe(1);
    await dialog.locator('[data-action="cancel"]').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect([await page.locator('.agents__detail').getAttribute('data-selected'), await text.inputValue()]).toEqual(['main', '# typed, not saved']);

    await page.locator('[data-action="open-file"][data-name="AGENTS.md"]').click();
    await expect.poll(() => dialog.count()).toBe(1);
    await dialog.locator('[data-action="confirm"]').click();
    await expect.poll(() => page.locator('.agents__editor').getAttribute('data-file')).toBe('AGENTS.md');
  });
});

describe('a reload or close of the page', { timeout: SLOW_TEST_MS }, () => {
  it('asks while the configuration editor holds unsaved edits; a reload then names the view whose edits were lost; saved, it goes without asking', async () => {
    const seeded = { proxy: { url: 'http://old:3128' } };
    await gateway().control('POST', '/fixtures/config', { document: seeded });
    const page = await openTab('/config');
    const url = field(page, 'proxy.url');
    await expect.poll(() => url.inputValue()).toBe('http://old:3128');
    const dialogs: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.type());
      void dialog.accept();
    });

    await typeInto(url, 'http://typed:3128');
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(1);
    await Promise.all([page.waitForEvent('load'), page.evaluate(() => window.location.reload())]);
    expect(dialogs).toEqual(['beforeunload']);
    const lost = page.locator('[data-notice="common.draftsLostOnReload"]');
    await expect.poll(() => lost.textContent()).toContain('they were lost: Config.');
    expect(await storedConfig(page)).toEqual(seeded);

    // Saved edits leave nothing to ask about, nor to name after the reload.
    await lost.locator('[data-action="dismiss-dropped-drafts"]').click();
    await typeInto(field(page, 'proxy.url'), 'http://saved:3128');
    await page.locator('.config-editor [data-action="save"]').click();
    await expect.poll(() => page.locator('.config-editor__dirty').count()).toBe(0);
    await Promise.all([page.waitForEvent('load'), page.evaluate(() => window.location.reload())]);
    await expect.poll(() => field(page, 'proxy.url').inputValue()).toBe('http://saved:3128');
    expect([dialogs, await lost.count()]).toEqual([['beforeunload'], 0]);
  });
});
