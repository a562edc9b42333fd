// The chat in Chromium against the stand-in gateway keeps what the user
// wrote and marked: a send lost with a dropped connection stays with its
// error through reloads and can be taken back into the composer; a message
// sent while a slow history loads shows once, its pin and the marks of a
// stopped answer surviving reloads, with a gateway that does not echo the
// send's key; a switch of session does not hold the new session's messages
// behind the old one's send; images stay with the draft across tabs. And a
// list view reloads after a change that came during its slow load.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { chatSuite, send, sendAndStop, threadTexts } from './chat-page';
import { delayAnswers, settled } from './delayed-answers';

const TOKEN = 'chat-keeps-test-token';
// A guard against a hang only: a page opens slowly on a busy machine.
const TEST_TIMEOUT_MS = 90_000;
// Reconnecting waits for the client's back-off.
const RECONNECT_WAIT = { timeout: 30_000 };
// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

const { suite, gateway, seed, sentMessages, historyRequests, openChat } = chatSuite(TOKEN);

/** Another tab and back to the chat, which loads the history again; answers when that load is in. */
async function reloadByTabs(page: Page, loadsBefore: number): Promise<void> {
  await page.locator('.nav-item[data-tab="sessions"]').click();
  await page.locator('.nav-item[data-tab="chat"]').click();
  await expect.poll(historyRequests).toBe(loadsBefore + 1);
  await settled(page);
}

const historyLoading = (page: Page) => page.evaluate(() => (document.querySelector('brimvale-app') as unknown as { controllers: { chat: { loading: boolean } } })
  .controllers.chat.loading);

/** The page again from the address, as after a reload of the window. */
async function reloadPage(page: Page): Promise<void> {
  await page.reload();
  await page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
}

describe('the chat keeps what the user wrote', () => {
  it('keeps a send lost with a dropped connection, with its error, through the reconnect and a tab switch; its text goes back into the composer', async () => {
    await seed({ mode: 'never-ack', histories: { 'agent:main:main': [] } });
    const ui = await openChat();
    try {
      await send(ui.page, 'keep my words');
      await expect.poll(sentMessages).toEqual(['keep my words']);
      await gateway().control('POST', '/close', { code: 4000, reason: 'dropped' });
      const expected = ['keep my words', '错误: gateway closed (4000): dropped'];
      await expect.poll(() => threadTexts(ui.page)).toEqual(expected);

      // The reconnect's history load, and a tab switch's, hold neither.
      await expect.poll(historyRequests, RECONNECT_WAIT).toBe(2);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(expected);
      await reloadByTabs(ui.page, 2);
      expect(await threadTexts(ui.page)).toEqual(expected);

      await ui.page.locator('.chat-unsent [data-action="edit"]').click();
      expect(await ui.page.locator('.chat-composer__input').inputValue()).toBe('keep my words');
      expect(await threadTexts(ui.page)).toEqual([]);
      await seed({ reply: 'got it', chunks: 1, paceMs: 10 });
      await ui.page.locator('.chat-composer__input').press('Enter');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['keep my words', 'got it']);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a send the gateway refused, with its error, through a reload of the page, until it is taken back into the composer', async () => {
    await seed({ mode: 'refuse', errorMessage: 'no model configured', histories: { 'agent:main:main': [{ role: 'assistant', content: 'earlier', timestamp: 1_767_000_000_000 }] } });
    const ui = await openChat();
    try {
      await send(ui.page, 'do not lose me');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['earlier', 'do not lose me', expect.stringMatching(/^错误: .*no model configured/)]);
      const shown = await threadTexts(ui.page);

      await reloadPage(ui.page);
      await expect.poll(historyRequests).toBe(2);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(shown);
      await ui.page.locator('.chat-unsent [data-action="edit"]').click();
      expect(await ui.page.locator('.chat-composer__input').inputValue()).toBe('do not lose me');

      // Taken back, it is not brought back by the next reload.
      await reloadPage(ui.page);
      await expect.poll(historyRequests).toBe(3);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['earlier']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows a message sent while a slow history loads once, and keeps its pin across reloads, when the gateway does not echo the send\'s key', async () => {
    await seed({ reply: 'an answer', chunks: 1, paceMs: 10, echoKeys: false, histories: { 'agent:main:main': [] } });
    await gateway().control('DELETE', '/requests');
    await gateway().control('PUT', '/scenario', { delays: { 'chat.history': 3_000 } });
    const ui = await suite.open(`/chat#token=${TOKEN}`);
    try {
      await ui.page.locator('.chat-composer__input').waitFor({ timeout: 20_000 });
      await expect.poll(historyRequests).toBe(1);
      await send(ui.page, 'early');
      await expect.poll(() => threadTexts(ui.page)).toEqual(['early', 'an answer']);
      await ui.page.locator('.chat-msg--user [data-action="pin"]').click();
      // The history, taken after the send, holds the gateway's copies of both.
      await expect.poll(() => historyLoading(ui.page), { timeout: 10_000 }).toBe(false);
      await settled(ui.page);
      expect(await threadTexts(ui.page)).toEqual(['early', 'an answer']);
      await gateway().control('PUT', '/scenario', {});
      await reloadByTabs(ui.page, 1);
      expect(await threadTexts(ui.page)).toEqual(['early', 'an answer']);
      await ui.page.locator('.chat-msg--user.chat-msg--pinned').waitFor();

      await reloadPage(ui.page);
      await expect.poll(() => threadTexts(ui.page)).toEqual(['early', 'an answer']);
      await ui.page.locator('.chat-msg--user.chat-msg--pinned').waitFor();
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the pin of a stopped answer and the hidden mark of the user\'s message across reloads, when the gateway does not echo keys', async () => {
    await seed({ reply: 'one two three four five six seven eight nine ten eleven twelve', chunks: 40, paceMs: 250, echoKeys: false, histories: { 'agent:main:main': [] } });
    const ui = await openChat();
    try {
      const stopped = await sendAndStop(ui.page, 'count');
      await ui.page.locator('.chat-msg--assistant [data-action="pin"]').click();
      await ui.page.locator('.chat-msg--user [data-action="hide"]').click();
      await ui.page.locator('.chat-hide-confirm [data-action="confirm"]').click();
      await expect.poll(() => threadTexts(ui.page)).toEqual([stopped]);

      await reloadByTabs(ui.page, await historyRequests());
      expect(await threadTexts(ui.page)).toEqual([stopped]);
      await ui.page.locator('.chat-msg--assistant.chat-msg--pinned').waitFor();
      await reloadPage(ui.page);
      await expect.poll(() => threadTexts(ui.page)).toEqual([stopped]);
      await ui.page.locator('.chat-msg--assistant.chat-msg--pinned').waitFor();
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the pins of a just-sent question and a stopped answer and a question\'s hidden mark through a reload of the page that comes before any history load, when the gateway does not echo keys; marks of messages the session no longer holds go', async () => {
    await seed({ reply: 'one two three four five six seven eight nine ten eleven twelve', chunks: 40, paceMs: 250, echoKeys: false, histories: { 'agent:main:main': [] } });
    const ui = await openChat();
    const marksOf = (kind: 'pinned' | 'deleted') => ui.page.evaluate((name) => JSON.parse(localStorage.getItem(`brimvale:${name}:agent:main:main`) ?? '[]') as string[], kind);
    const hiddenButton = ui.page.locator('.chat-toolbar .btn', { hasText: /hidden|隐藏/ });
    try {
      const stopped = await sendAndStop(ui.page, 'count');
      await ui.page.locator('.chat-msg--assistant [data-action="pin"]').click();
      await ui.page.locator('.chat-msg--user [data-action="hide"]').click();
      await ui.page.locator('.chat-hide-confirm [data-action="confirm"]').click();
      await send(ui.page, 'again');
      await ui.page.locator('.chat-msg--streaming').waitFor();
      await ui.page.locator('.chat-msg--user [data-action="pin"]').click();
      // Marks of messages the session no longer holds (a reset elsewhere), kept from before.
      await ui.page.evaluate(() => {
        for (const [kind, gone] of [['pinned', 'gone-pinned'], ['deleted', 'gone-hidden']]) {
          const key = `brimvale:${kind}:agent:main:main`;
          localStorage.setItem(key, JSON.stringify([...JSON.parse(localStorage.getItem(key) ?? '[]') as string[], gone]));
        }
      });

      await reloadPage(ui.page);
      const pinnedTexts = () => ui.page.locator('.chat-msg--pinned .chat-text').allTextContents();
      await expect.poll(async () => (await pinnedTexts()).map((text) => text.trim())).toEqual([stopped, 'again']);
      expect((await threadTexts(ui.page)).slice(0, 2)).toEqual([stopped, 'again']);
      await expect.poll(() => hiddenButton.textContent()).toMatch(/\b1\b/);
      expect([(await marksOf('pinned')).length, (await marksOf('deleted')).length]).toEqual([2, 1]);
      expect([...await marksOf('pinned'), ...await marksOf('deleted')]).not.toContain(expect.stringMatching(/^gone-/));

      // Shown again, and still so after the next reload.
      await hiddenButton.click();
      await expect.poll(() => threadTexts(ui.page)).toContain('count');
      await reloadPage(ui.page);
      await expect.poll(() => threadTexts(ui.page)).toContain('count');
      expect(await hiddenButton.count()).toBe(0);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('types on in the composer after a click on Send, and keeps the queued message and the draft through a reload of the page, sending neither unseen', async () => {
    await seed({ reply: 'a slow answer that keeps streaming for a while', chunks: 40, paceMs: 250, histories: { 'agent:main:main': [] } });
    const ui = await openChat();
    const input = ui.page.locator('.chat-composer__input');
    try {
      await input.fill('first');
      await ui.page.locator('.chat-composer__send').click();
      await expect.poll(sentMessages).toEqual(['first']);
      await ui.page.keyboard.type('second');
      await ui.page.keyboard.press('Enter');
      await expect.poll(() => ui.page.locator('.chat-queue__text').allTextContents()).toEqual(['second']);
      await ui.page.keyboard.type('my draft');
      expect(await input.inputValue()).toBe('my draft');

      await reloadPage(ui.page);
      await expect.poll(() => input.inputValue()).toBe('second\n\nmy draft');
      expect(await ui.page.locator('.chat-queue__item').count()).toBe(0);
      // Taken back into the composer, it is not brought back again by the next reload.
      await input.fill('');
      await reloadPage(ui.page);
      await settled(ui.page);
      expect(await input.inputValue()).toBe('');
      expect(await sentMessages()).toEqual(['first']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps a send waiting for its acknowledgement in the thread through a history load that does not hold it yet', async () => {
    await seed({ mode: 'never-ack', histories: { 'agent:main:main': [{ role: 'assistant', content: 'earlier', timestamp: 1_767_000_000_000 }] } });
    const ui = await openChat();
    try {
      await expect.poll(() => threadTexts(ui.page)).toEqual(['earlier']);
      await send(ui.page, 'still on its way');
      await expect.poll(sentMessages).toEqual(['still on its way']);
      await reloadByTabs(ui.page, await historyRequests());
      expect(await threadTexts(ui.page)).toEqual(['earlier', 'still on its way']);
      expect(await ui.page.locator('.chat-composer__input').inputValue()).toBe('');
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('shows a send once, without an error, when the gateway took it and only its acknowledgement was lost with the connection', async () => {
    const reply = 'an answer that takes its time to stream to the end';
    await seed({ reply, chunks: 10, paceMs: 300, echoKeys: false, histories: { 'agent:main:main': [] } });
    const ack = delayAnswers('chat.send', 60_000, 1);
    const ui = await openChat({ beforeLoad: ack.install });
    try {
      await send(ui.page, 'taken');
      await expect.poll(sentMessages).toEqual(['taken']);
      // A history load shows the gateway holds it; then the connection drops before the acknowledgement.
      await reloadByTabs(ui.page, await historyRequests());
      await gateway().control('POST', '/close', { code: 4000, reason: 'dropped' });
      await expect.poll(() => threadTexts(ui.page), RECONNECT_WAIT).toEqual(['taken', reply]);
      expect(await ui.page.locator('.chat-unsent').count()).toBe(0);
      expect(ack.delivered()).toBe(0);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('sends a message at once in a session switched to while the left session\'s send waits for its acknowledgement', async () => {
    await seed({ mode: 'never-ack' });
    const ui = await openChat();
    try {
      await send(ui.page, 'into the void');
      await expect.poll(sentMessages).toEqual(['into the void']);
      await ui.page.evaluate(() => (document.querySelector('brimvale-app') as unknown as { controllers: { chat: { switchSession(key: string): void } } })
        .controllers.chat.switchSession('agent:main:other'));
      await send(ui.page, 'here and now');
      // Well before the left send's 30 s time-out.
      await expect.poll(sentMessages, { timeout: 5_000 }).toEqual(['into the void', 'here and now']);
      expect(await ui.page.locator('.chat-queue__item').count()).toBe(0);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the text of a paste that carries a picture beside it (cells copied from an office program), at the caret', async () => {
    const ui = await openChat();
    try {
      const input = ui.page.locator('.chat-composer__input');
      await input.fill('Totals: \nPlease check.');
      await input.evaluate((field: HTMLTextAreaElement, png: number[]) => {
        field.focus();
        field.setSelectionRange(8, 8);
        const clipboard = new DataTransfer();
        clipboard.setData('text/plain', 'A1\t42\nA2\t58');
        clipboard.setData('text/html', '<table><tr><td>A1</td><td>42</td></tr><tr><td>A2</td><td>58</td></tr></table>');
        clipboard.items.add(new File([new Uint8Array(png)], 'cells.png', { type: 'image/png' }));
        field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: clipboard, bubbles: true, cancelable: true }));
      }, [...PNG]);
      await expect.poll(() => ui.page.locator('.chat-attachment').count()).toBe(1);
      expect(await input.inputValue()).toBe('Totals: A1\t42\nA2\t58\nPlease check.');
      await ui.page.locator('.nav-item[data-tab="sessions"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await expect.poll(() => ui.page.locator('.chat-composer__input').inputValue()).toBe('Totals: A1\t42\nA2\t58\nPlease check.');
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);

  it('keeps the attached images with the draft while the user looks at another tab', async () => {
    const ui = await openChat();
    try {
      const images = [{ name: 'a.png', mimeType: 'image/png', buffer: PNG }, { name: 'b.png', mimeType: 'image/png', buffer: PNG }];
      await ui.page.locator('.chat-composer__pick input[type="file"]').setInputFiles(images);
      await ui.page.locator('.chat-composer__input').fill('look at these');
      await expect.poll(() => ui.page.locator('.chat-attachment').count()).toBe(2);
      await ui.page.locator('.nav-item[data-tab="sessions"]').click();
      await ui.page.locator('.nav-item[data-tab="chat"]').click();
      await ui.page.locator('.chat-composer__input').waitFor();
      expect([await ui.page.locator('.chat-composer__input').inputValue(), await ui.page.locator('.chat-attachment').count()]).toEqual(['look at these', 2]);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});

describe('a list view and a change during its slow load', () => {
  it('lists a session deleted by another client while the list was on its way', async () => {
    const session = (key: string, ageMs: number) => ({ key, updatedAt: Date.now() - ageMs });
    await gateway().control('POST', '/fixtures/sessions', { sessions: [session('agent:main:main', 0), session('agent:main:gone', 1_000), session('agent:main:stays', 2_000)] });
    await gateway().control('DELETE', '/requests');
    const list = delayAnswers('sessions.list', 2_000, 1);
    const ui = await suite.open(`/sessions#token=${TOKEN}`, { beforeLoad: list.install });
    const keysShown = () => ui.page.locator('[data-view="sessions"] td[data-key="key"]').allTextContents();
    try {
      await expect.poll(async () => (await gateway().requestsOf('sessions.list')).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(1);
      // Another client deletes a session while the first answer is on its way.
      await gateway().control('POST', '/fixtures/sessions', { sessions: [session('agent:main:main', 0), session('agent:main:stays', 2_000)] });
      await gateway().control('POST', '/events', { event: 'sessions.changed', payload: {} });
      expect(list.delivered()).toBe(0);
      await expect.poll(list.delivered, { timeout: 10_000 }).toBe(1);
      await expect.poll(keysShown).toEqual(['agent:main:main', 'agent:main:stays']);
    } finally {
      await ui.close();
    }
  }, TEST_TIMEOUT_MS);
});
