// Controls show what the state holds, also after the user picked by hand:
// the chat's session picker when the session changes elsewhere, its
// overrides after a refusal, the job form's choices when another job is
// edited, and the sessions model field after a refusal (while what is typed
// otherwise stays). In Chromium against the stand-in gateway.
import type { Page } from 'playwright-core';
import { beforeEach, describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'controls-test-token';
const MAIN = 'agent:main:main';
const OTHER = 'agent:main:other';
const REFUSED = { error: { code: 'INVALID_REQUEST', message: 'session is read-only' } };
const TEST_TIMEOUT_MS = 60_000;

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

beforeEach(async () => {
  await gateway().control('PUT', '/scenario', {});
  await gateway().control('DELETE', '/requests');
  await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: MAIN }, { key: OTHER }] });
});

interface ChatApp { controllers: { chat: { switchSession(key: string): void } } }

describe('controls after a pick by hand', () => {
  it('the chat\'s session picker follows a session change made elsewhere; its overrides show the session after a refusal', async () => {
    const ui = await open(`/chat#token=${TOKEN}`);
    try {
      const { page } = ui;
      const picker = page.locator('.chat-session-select');
      await expect.poll(() => picker.locator('option').count(), { timeout: 20_000 }).toBe(2);
      await picker.selectOption(OTHER);
      await picker.selectOption(MAIN);
      await expect.poll(async () => (await gateway().requestsOf('chat.history')).at(-1)?.sessionKey).toBe(MAIN);
      // As the Back button does: the page changes the session itself.
      await page.evaluate((key) => (document.querySelector('brimvale-app') as unknown as ChatApp).controllers.chat.switchSession(key), OTHER);
      await expect.poll(() => picker.inputValue()).toBe(OTHER);

      await gateway().control('PUT', '/scenario', { responses: { 'sessions.patch': REFUSED } });
      const thinking = page.locator('.chat-toolbar label', { hasText: 'Thinking' }).locator('select');
      const fast = page.locator('.chat-toolbar input[type="checkbox"]');
      await thinking.selectOption('high');
      await fast.click();
      await expect.poll(async () => (await gateway().requestsOf('sessions.patch')).length).toBe(2);
      await expect.poll(() => page.locator('.chat-last-error').textContent()).toBe('session is read-only');
      await expect.poll(() => thinking.inputValue()).toBe('');
      await expect.poll(() => fast.isChecked()).toBe(false);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('the job form\'s choices show the job being edited, whatever was picked in the form before', async () => {
    await gateway().control('POST', '/fixtures/cron', {
      jobs: [
        { id: 'once', name: 'once', enabled: true, sessionTarget: 'main', schedule: { kind: 'at', at: '2030-01-01T08:00:00Z' }, payload: { kind: 'systemEvent', text: 'wake' } },
        { id: 'hourly', name: 'hourly', enabled: true, sessionTarget: 'isolated', schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'agentTurn', message: 'go' } },
      ],
    });
    const ui = await open(`/cron#token=${TOKEN}`);
    try {
      const { page } = ui;
      const choices = () => Promise.all(['scheduleKind', 'payloadKind'].map((name) => page.locator(`form select[name="${name}"]`).inputValue()));
      await page.locator('tr[data-job-id="once"] [data-action="edit"]').click({ timeout: 20_000 });
      await expect.poll(choices).toEqual(['at', 'systemEvent']);
      // A pick by hand, then that job again (its unsaved pick dropped once
      // confirmed), then another.
      await page.locator('form select[name="scheduleKind"]').selectOption('every');
      await page.locator('tr[data-job-id="once"] [data-action="edit"]').click();
      await page.locator('[role="dialog"] [data-action="confirm"]').click();
      await expect.poll(choices).toEqual(['at', 'systemEvent']);
      await page.locator('tr[data-job-id="hourly"] [data-action="edit"]').click();
      await expect.poll(choices).toEqual(['every', 'agentTurn']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('a select shows a value the page does not list as it is, not another choice', async () => {
    await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: MAIN, thinkingLevel: 'xhigh' }, { key: OTHER }] });
    await gateway().control('POST', '/fixtures/cron', {
      jobs: [{
        id: 'report', name: 'report', enabled: true, sessionTarget: 'isolated', schedule: { kind: 'every', everyMs: 3_600_000 },
        payload: { kind: 'agentTurn', message: 'go' }, delivery: { mode: 'announce', channel: 'pager' },
      }],
    });
    // Each select once its page holds what it shows (the row, the job's form, the agent list).
    const cases = [
      {
        address: '/sessions', shown: 'xhigh', ready: 'option[value="high"]',
        select: (page: Page) => page.locator('[data-view="sessions"] tbody tr')
          .filter({ has: page.locator('td[data-key="key"]', { hasText: MAIN }) }).locator('select[name="thinkingLevel"]'),
      },
      {
        address: '/cron', shown: 'pager', ready: 'option[value="last"]',
        select: async (page: Page) => {
          await page.locator('tr[data-job-id="report"] [data-action="edit"]').click({ timeout: 20_000 });
          return page.locator('form select[name="deliveryChannel"]');
        },
      },
      { address: '/chat?session=agent:gone:main', shown: 'gone', ready: 'option[value="main"]', select: (page: Page) => page.locator('.chat-agent-select') },
    ];
    const seen: string[] = [];
    for (const { address, select, ready, shown } of cases) {
      const ui = await open(`${address}#token=${TOKEN}`);
      try {
        const control = await select(ui.page);
        await control.locator(ready).waitFor({ state: 'attached', timeout: 20_000 });
        await ui.page.evaluate(() => (document.querySelector('brimvale-app') as unknown as { updateComplete: Promise<unknown> }).updateComplete);
        seen.push(`${shown}: ${await control.inputValue()}`);
      } finally {
        await ui.close();
      }
    }
    expect(seen).toEqual(cases.map(({ shown }) => `${shown}: ${shown}`));
  }, TEST_TIMEOUT_MS);

  it('the sessions model field shows the gateway\'s model after a refusal and keeps what is typed otherwise', async () => {
    await gateway().control('POST', '/fixtures/sessions', { sessions: [{ key: MAIN, model: 'held-model' }, { key: OTHER }] });
    await gateway().control('PUT', '/scenario', { responses: { 'sessions.patch': REFUSED } });
    const ui = await open(`/sessions#token=${TOKEN}`);
    try {
      const { page } = ui;
      const model = (key: string) => page.locator('[data-view="sessions"] tbody tr')
        .filter({ has: page.locator('td[data-key="key"]', { hasText: key }) }).locator('input[name="model"]');
      await expect.poll(() => model(MAIN).inputValue(), { timeout: 20_000 }).toBe('held-model');
      await model(MAIN).fill('wanted-model');
      await model(MAIN).press('Enter');
      await expect.poll(() => page.locator('[data-view="sessions"] > .callout--danger').textContent()).toBe('session is read-only');
      await expect.poll(() => model(MAIN).inputValue()).toBe('held-model');

      // A reload while the user types elsewhere leaves the typing alone.
      const listsBefore = (await gateway().requestsOf('sessions.list')).length;
      await model(OTHER).fill('half typed');
      await gateway().control('POST', '/events', { event: 'sessions.changed', payload: {} });
      await expect.poll(async () => (await gateway().requestsOf('sessions.list')).length).toBeGreaterThan(listsBefore);
      await page.evaluate(() => (document.querySelector('brimvale-app') as unknown as { updateComplete: Promise<unknown> }).updateComplete);
      expect(await model(OTHER).inputValue()).toBe('half typed');
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
