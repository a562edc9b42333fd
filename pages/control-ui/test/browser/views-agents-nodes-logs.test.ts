// The logs, nodes and agents views in Chromium against the stand-in gateway:
// the logs poll, a log file started over and a change of language, role
// tokens and this browser's stored device token, declined confirmations, an
// agent file saved (one with Windows line ends kept so), and an agent's own
// settings saved into the configuration.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserSuite, readStorage } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'views-test-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const requestsOf = (method: string) => gateway().requestsOf(method);
const forgetRequests = () => gateway().control('DELETE', '/requests');

const waitUntilConnected = (page: Page) => page.waitForFunction(
  () => (document.querySelector('brimvale-app') as unknown as { gateway?: { connected: boolean } } | null)?.gateway?.connected === true,
  undefined,
  { timeout: 20_000 },
);

async function openWithClock(address: string) {
  const ui = await open(address, { beforeLoad: (page) => page.clock.install() });
  await waitUntilConnected(ui.page);
  return ui;
}

const messages = (page: Page) => page.locator('.log-row__message').allInnerTexts();

describe('the logs view', () => {
  it('polls only while its tab shows, renders only new rows on an append, and replaces its rows when the file starts over', async () => {
    await gateway().control('POST', '/fixtures/logs', { lines: ['one', 'two', 'three'], file: '/tmp/brimvale/brimvale-test.log' });
    const ui = await openWithClock(`/logs#token=${TOKEN}`);
    try {
      const { page } = ui;
      await expect.poll(() => messages(page)).toEqual(['one', 'two', 'three']);
      expect(await page.locator('.logs__file').innerText()).toBe('/tmp/brimvale/brimvale-test.log');
      await page.locator('.log-row').first().evaluate((row) => { (row as HTMLElement).dataset.kept = 'yes'; });

      await gateway().control('POST', '/fixtures/logs', { append: ['four', { level: 'error', subsystem: 'gw', message: 'five' }] });
      await forgetRequests();
      await page.clock.runFor(2_000);
      await expect.poll(() => messages(page)).toEqual(['one', 'two', 'three', 'four', 'five']);
      const [poll] = await requestsOf('logs.tail');
      expect(poll).toEqual({ cursor: expect.any(Number), limit: 500, maxBytes: 250000 });
      // The rows that were there are the same elements: the append rendered only its own.
      expect(await page.locator('.log-row[data-kept="yes"] .log-row__message').innerText()).toBe('one');
      expect(await page.locator('.log-row--error .log-row__message').innerText()).toBe('five');

      await gateway().control('POST', '/fixtures/logs', { lines: ['fresh'] });
      await page.clock.runFor(2_000);
      await expect.poll(() => messages(page)).toEqual(['fresh']);

      await page.locator('.nav-item[data-tab="chat"]').click();
      await forgetRequests();
      await page.clock.runFor(10_000);
      expect(await requestsOf('logs.tail')).toEqual([]);

      await gateway().control('POST', '/fixtures/logs', { append: ['later'] });
      await page.locator('.nav-item[data-tab="logs"]').click();
      await expect.poll(() => messages(page)).toEqual(['fresh', 'later']);
      expect(await requestsOf('logs.tail')).toEqual([{ limit: 500, maxBytes: 250000 }]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);

  it('opens at the newest line and follows new ones until the user scrolls up', async () => {
    await gateway().control('POST', '/fixtures/logs', { lines: Array.from({ length: 300 }, (_, i) => `line ${i}`) });
    const ui = await openWithClock(`/logs#token=${TOKEN}`);
    try {
      const { page } = ui;
      const stream = page.locator('.logs__stream');
      const distanceToBottom = () => stream.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
      await expect.poll(() => page.locator('.log-row').count()).toBe(300);
      await expect.poll(distanceToBottom).toBeLessThanOrEqual(4);

      await gateway().control('POST', '/fixtures/logs', { append: ['appended while following'] });
      await page.clock.runFor(2_000);
      await expect.poll(() => page.locator('.log-row').count()).toBe(301);
      await expect.poll(distanceToBottom).toBeLessThanOrEqual(4);

      await stream.evaluate((el) => { el.scrollTop = 0; });
      await expect.poll(() => page.locator('.logs__follow').isChecked()).toBe(false);
      await gateway().control('POST', '/fixtures/logs', { append: ['appended while reading'] });
      await page.clock.runFor(2_000);
      await expect.poll(() => page.locator('.log-row').count()).toBe(302);
      expect(await stream.evaluate((el) => el.scrollTop)).toBe(0);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('the logs view in another language', () => {
  const toolbarTexts = (page: Page) => page.locator('.logs__toolbar').evaluate((toolbar) => ({
    filter: toolbar.querySelector('input.logs__filter')?.getAttribute('placeholder'),
    follow: toolbar.querySelector('.logs__follow')?.parentElement?.textContent?.trim(),
    refresh: toolbar.querySelector('[data-action="refresh"]')?.textContent?.trim(),
    export: toolbar.querySelector('[data-action="export"]')?.textContent?.trim(),
  }));

  it('switches its toolbar to the chosen language without a reload, its lines kept', async () => {
    await gateway().control('POST', '/fixtures/logs', { lines: ['one', 'two'] });
    const ui = await openWithClock(`/logs#token=${TOKEN}`);
    try {
      const { page } = ui;
      await expect.poll(() => messages(page)).toEqual(['one', 'two']);
      expect(await toolbarTexts(page)).toEqual({ filter: 'Filter logs', follow: 'Auto-follow', refresh: 'Refresh', export: 'Export visible' });
      // A mark on the page that a reload would wipe out.
      await page.evaluate(() => { (window as unknown as { keptMark: boolean }).keptMark = true; });

      // The overview's language field, called with the logs tab open.
      await page.evaluate(() => (document.querySelector('brimvale-app') as unknown as {
        controllers: { overview: { setLocale(locale: string): Promise<void> } };
      }).controllers.overview.setLocale('zh-CN'));
      await expect.poll(() => toolbarTexts(page)).toEqual({ filter: '筛选日志', follow: '自动跟随', refresh: '刷新', export: '导出可见日志' });
      expect(await page.evaluate(() => (window as unknown as { keptMark?: boolean }).keptMark)).toBe(true);
      expect(await messages(page)).toEqual(['one', 'two']);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('the nodes view', () => {
  const storedOperatorToken = async (page: Page) => {
    const auth = JSON.parse((await readStorage(page, 'localStorage'))['brimvale.device.auth.v1']) as { tokens: Record<string, { token: string }> };
    return auth.tokens.operator?.token ?? null;
  };

  it('rotates and revokes this browser\'s token, keeping the stored one in step; declined confirmations send nothing', async () => {
    const ui = await openWithClock(`/nodes#token=${TOKEN}`);
    try {
      const { page } = ui;
      const identity = JSON.parse((await readStorage(page, 'localStorage'))['brimvale-device-identity-v1']) as { deviceId: string };
      const deviceId = identity.deviceId;
      const issuedAtHello = await storedOperatorToken(page);
      expect(issuedAtHello).toMatch(/^[A-Za-z0-9_-]{32}$/);
      const operator = page.locator(`[data-device="${deviceId}"] .nodes__token[data-role="operator"]`);

      await operator.locator('[data-action="rotate"]').click();
      const prompt = page.locator('.nodes__issued-token');
      await expect.poll(() => prompt.locator('.modal__title').innerText()).toBe('新设备令牌 (请复制并安全保存):');
      const rotated = await prompt.locator('input').inputValue();
      expect(rotated).toMatch(/^[A-Za-z0-9_-]{32}$/);
      expect(rotated).not.toBe(issuedAtHello);
      expect(await storedOperatorToken(page)).toBe(rotated);
      expect(await requestsOf('device.token.rotate')).toEqual([{ deviceId, role: 'operator', scopes: expect.arrayContaining(['operator.read']) }]);
      await prompt.locator('[data-action="close-token"]').click();
      await expect.poll(() => prompt.count()).toBe(0);

      // Declined: nothing is sent and the stored token stays.
      await operator.locator('[data-action="revoke"]').click();
      const dialog = page.locator('.nodes-confirm');
      await expect.poll(() => dialog.locator('.modal__title').innerText()).toBe(`撤销 ${deviceId} (operator) 的令牌?`);
      await dialog.locator('[data-action="cancel"]').click();
      await expect.poll(() => dialog.count()).toBe(0);
      expect(await requestsOf('device.token.revoke')).toEqual([]);
      expect(await storedOperatorToken(page)).toBe(rotated);

      await operator.locator('[data-action="revoke"]').click();
      await dialog.locator('[data-action="confirm"]').click();
      await expect.poll(() => storedOperatorToken(page)).toBeNull();
      expect(await requestsOf('device.token.revoke')).toEqual([{ deviceId, role: 'operator' }]);
      await expect.poll(() => operator.locator('[data-action="revoke"]').isDisabled()).toBe(true);

      // A pairing request announced by the gateway shows; declining its rejection sends nothing.
      await gateway().control('POST', '/events', { event: 'device.pair.requested', payload: { requestId: 'req-1', deviceId: 'phone-1', displayName: 'phone', roles: ['operator'] } });
      const request = page.locator('[data-request="req-1"]');
      await expect.poll(() => request.count()).toBe(1);
      await request.locator('[data-action="reject"]').click();
      await expect.poll(() => dialog.locator('.modal__title').innerText()).toBe('拒绝此设备配对请求?');
      await dialog.locator('[data-action="cancel"]').click();
      expect(await requestsOf('device.pair.reject')).toEqual([]);
      await request.locator('[data-action="approve"]').click();
      await expect.poll(() => page.locator('[data-device="phone-1"]').count()).toBe(1);
      expect(await requestsOf('device.pair.approve')).toEqual([{ requestId: 'req-1' }]);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);

  it('reloads the node list every 5 s on any tab, and saves exec approvals with the hash it loaded', async () => {
    const ui = await openWithClock(`/nodes#token=${TOKEN}`);
    try {
      const { page } = ui;
      const section = page.locator('[data-section="exec-approvals"]');
      await expect.poll(() => section.locator('.exec-allowlist[data-agent="*"] code').allInnerTexts()).toEqual(['/usr/bin/git', 'npm run *']);
      await section.locator('.exec-allowlist[data-agent="*"] input[name="pattern"]').fill('/opt/tools/*');
      await section.locator('.exec-allowlist[data-agent="*"] button[type="submit"]').click();
      await section.locator('[data-field="check"]').fill('/OPT/TOOLS/rg --files');
      await expect.poll(() => section.locator('.exec-check output').innerText()).toBe('Matches /opt/tools/*');
      await section.locator('[data-action="save-approvals"]').click();
      await expect.poll(() => requestsOf('exec.approvals.set')).toHaveLength(1);
      const [saved] = await requestsOf('exec.approvals.set');
      expect(saved.baseHash).toMatch(/^[0-9a-f]{64}$/);
      expect((saved.file as { agents: Record<string, { allowlist: { pattern: string }[] }> }).agents['*'].allowlist.map((e) => e.pattern))
        .toEqual(['/usr/bin/git', 'npm run *', '/opt/tools/*']);

      await page.locator('.nav-item[data-tab="chat"]').click();
      await forgetRequests();
      // Each 5 s another reload goes out, whatever the tab.
      for (const count of [1, 2, 3]) {
        await page.clock.runFor(5_000);
        await expect.poll(() => requestsOf('node.list')).toHaveLength(count);
      }
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('the agents view', () => {
  // From the default agent to one of ops' core files in the editor.
  async function openOpsFile(page: Page, name: string) {
    await expect.poll(() => page.locator('.agents__detail').getAttribute('data-selected')).toBe('main');
    await page.locator('[data-agent="ops"]').click();
    await page.locator('[data-panel="files"]').click();
    await page.locator(`[data-action="open-file"][data-name="${name}"]`).click();
    return page.locator(`.agents__editor[data-file="${name}"]`);
  }

  it('shows the default agent, edits a core file with a sanitised preview and saves it', async () => {
    const ui = await openWithClock(`/agents#token=${TOKEN}`);
    try {
      const { page } = ui;
      const editor = await openOpsFile(page, 'SOUL.md');
      const text = '# Ops soul\n\n<img src="x" onerror="window.__hit = 1"><script>window.__hit = 2</script>\n\n[link](javascript:alert(1))';
      await editor.locator('textarea').fill(text);
      await editor.locator('[data-action="preview"]').click();
      const preview = editor.locator('.agents__preview');
      await expect.poll(() => preview.locator('h1').innerText()).toBe('Ops soul');
      expect(await preview.locator('script, [onerror], a[href^="javascript"]').count()).toBe(0);
      expect(await page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();

      await editor.locator('[data-action="save-file"]').click();
      await expect.poll(() => requestsOf('agents.files.set')).toEqual([{ agentId: 'ops', name: 'SOUL.md', content: text }]);
      await expect.poll(() => editor.locator('[data-action="save-file"]').isDisabled()).toBe(true);
      // Opened again, the file holds what was saved.
      await editor.locator('[data-action="close-file"]').click();
      await page.locator('[data-action="open-file"][data-name="SOUL.md"]').click();
      await expect.poll(() => page.locator('.agents__editor textarea').inputValue()).toBe(text);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);

  it('keeps the Windows line ends of a core file written elsewhere through an edit', async () => {
    await gateway().control('POST', '/call/agents.files.set', { agentId: 'ops', name: 'TOOLS.md', content: '# Ops tools\r\n\r\nmake, git\r\n' });
    const ui = await openWithClock(`/agents#token=${TOKEN}`);
    try {
      const { page } = ui;
      const editor = await openOpsFile(page, 'TOOLS.md');
      await expect.poll(() => editor.locator('textarea').inputValue()).toBe('# Ops tools\n\nmake, git\n');
      // Opening it is no edit.
      expect(await editor.locator('[data-action="save-file"]').isDisabled()).toBe(true);
      await editor.locator('textarea').fill('# Ops tools\n\nmake, git, npm\n');
      await editor.locator('[data-action="save-file"]').click();
      await expect.poll(() => editor.locator('[data-action="save-file"]').isDisabled()).toBe(true);
      const held = await gateway().control<{ result: { file: { content: string } } }>('POST', '/call/agents.files.get', { agentId: 'ops', name: 'TOOLS.md' });
      expect(held.result.file.content).toBe('# Ops tools\r\n\r\nmake, git, npm\r\n');
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
      await gateway().control('POST', '/fixtures/agents', {});
    }
  }, 60_000);

  it('edits the agent\'s model and tool allow-list and saves them into the configuration with its hash', async () => {
    const seeded = { gateway: { auth: { token: 'gw-secret-5' } }, agents: { list: [{ id: 'main', model: 'openai/gpt-5', tools: { allow: ['read'] } }] } };
    await gateway().control('POST', '/fixtures/config', { document: seeded });
    const ui = await openWithClock(`/agents#token=${TOKEN}`);
    try {
      const { page } = ui;
      const model = page.locator('.agents__overview [data-field="model"]');
      await expect.poll(() => model.inputValue()).toBe('openai/gpt-5');
      await model.fill('openai/gpt-6');
      await model.dispatchEvent('change');
      await page.locator('[data-panel="tools"]').click();
      await page.locator('input[data-allow="exec"]').check();
      await forgetRequests();
      await page.locator('[data-action="save-settings"]').click();
      await expect.poll(() => page.locator('[data-section="agent-settings"]').count()).toBe(0);
      const [saved] = await requestsOf('config.set');
      expect(saved!.baseHash).toMatch(/^[0-9a-f]{64}$/);
      expect(JSON.parse(saved!.raw as string)).toEqual({
        gateway: { auth: { token: 'gw-secret-5' } },
        agents: { list: [{ id: 'main', model: 'openai/gpt-6', tools: { allow: ['read', 'exec'] } }] },
      });
      expect(await page.locator('input[data-allow="exec"]').isChecked()).toBe(true);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
