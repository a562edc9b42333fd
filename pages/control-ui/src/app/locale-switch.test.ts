// A change of locale re-renders the view shown, without a reload: each view
// is rendered by the application element, which follows the locale. A row
// per view: its tab, an element of it and the key of that element's text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectRequestOf } from '../../test/support/gateway/test-helpers';
import { FakeWebSocket } from '../../test/support/gateway/fake-web-socket';
import { i18n, t } from '../i18n/i18n';
import { openAppAt, stubCryptoWithoutSubtle, useAppTestPage } from '../../test/support/app/test-helpers';

const HELLO = { server: { version: '3.1.4' }, snapshot: { sessionDefaults: { mainSessionKey: 'agent:main:main' } } };

const VIEWS = [
  { tab: 'chat', selector: '[data-view=chat] .chat-composer__send', key: 'chat.composer.send' },
  { tab: 'channels', selector: '[data-view=channels] .channels__header h2', key: 'tabs.channels' },
  { tab: 'instances', selector: '[data-view=instances] .view__toggle', key: 'instances.hideHosts' },
  { tab: 'skills', selector: '[data-view=skills] option[value=ready]', key: 'skills.states.ready' },
  { tab: 'debug', selector: '[data-view=debug] [data-section=call] h3', key: 'debug.call.title' },
  { tab: 'overview', selector: '[data-view=overview] .overview__access h3', key: 'overview.access.title' },
  { tab: 'sessions', selector: '[data-view=sessions] .sessions__filters .field__label', key: 'sessions.filters.activeMinutes' },
  { tab: 'usage', selector: '[data-view=usage] .usage__heading', key: 'usage.days.title' },
  { tab: 'cron', selector: '[data-view=cron] .cron__form h3', key: 'cron.form.newJob' },
  { tab: 'agents', selector: '[data-view=agents] .empty-state', key: 'agents.empty' },
  { tab: 'nodes', selector: '[data-view=nodes] [data-section=nodes] h3', key: 'nodes.list.title' },
  { tab: 'config', selector: '[data-view=config] .config-editor__title h2', key: 'tabs.config' },
  { tab: 'appearance', selector: '[data-view=config] [data-section=__appearance__] h3', key: 'config.appearance.theme' },
  { tab: 'logs', selector: '[data-view=logs] [data-action=export]', key: 'logs.exportVisible' },
];

useAppTestPage();
beforeEach(stubCryptoWithoutSubtle);
afterEach(() => i18n.setLocale('en'));

async function openConnected() {
  const app = await openAppAt('/#token=t');
  await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
  const socket = FakeWebSocket.latest();
  socket.open();
  socket.event('connect.challenge', { nonce: 'n' });
  socket.respond(await connectRequestOf(socket), { payload: HELLO });
  await vi.waitFor(() => expect(app.gateway.connected).toBe(true));
  return app;
}

describe('switching the locale', () => {
  it.each(VIEWS)('re-renders the $tab view in the new language', async ({ tab, selector, key }) => {
    const app = await openConnected();
    app.setTab(tab);
    const shown = () => app.querySelector(selector)?.textContent?.trim();
    // A view in a chunk of its own arrives first; a loaded machine takes its time.
    await vi.waitFor(() => expect(shown()).toBe(t(key)), { timeout: 10_000 });
    const english = t(key);
    await i18n.setLocale('zh-CN');
    await app.updateComplete;
    expect(shown()).toBe(t(key));
    expect(shown()).not.toBe(english);
  });

  it('declares the chosen language as the document\'s, by which the browser picks Han glyph forms and a reader\'s voice', async () => {
    const app = await openConnected();
    for (const locale of ['zh-TW', 'zh-CN', 'en']) {
      await i18n.setLocale(locale);
      await app.updateComplete;
      expect(document.documentElement.lang).toBe(locale);
    }
  });
});

describe('the shell\'s own texts', () => {
  // What the shell shows of its own, beside the tabs' labels: a row per text.
  const SHELL_TEXTS = [
    { read: (app: HTMLElement) => app.querySelector('.sidebar__footer .nav-item__text')?.textContent, key: 'shell.docs' },
    { read: (app: HTMLElement) => app.querySelector('[data-action=collapse-nav]')?.getAttribute('title'), key: 'shell.collapseSidebar' },
    { read: (app: HTMLElement) => app.querySelector('[data-action=toggle-drawer]')?.getAttribute('title'), key: 'shell.menu' },
    { read: (app: HTMLElement) => app.querySelector('[data-action=open-palette]')?.getAttribute('title'), key: 'shell.commandPalette' },
    { read: (app: HTMLElement) => app.querySelector('.theme-mode-switch')?.getAttribute('aria-label'), key: 'shell.colourMode' },
    { read: (app: HTMLElement) => app.querySelector('.palette')?.getAttribute('aria-label'), key: 'shell.commandPalette' },
    { read: (app: HTMLElement) => app.querySelector<HTMLInputElement>('.palette__query')?.placeholder, key: 'shell.palette.placeholder' },
    { read: (app: HTMLElement) => app.querySelector('[data-entry="nav:cron"] .palette__description')?.textContent, key: 'shell.palette.descriptions.cron' },
    { read: (app: HTMLElement) => app.querySelector('[data-entry="skill:/verbose full"] .palette__description')?.textContent, key: 'shell.palette.descriptions.debugMode' },
  ];

  it('follow the locale, in the palette too, while its entries\' labels and categories stay as they are', async () => {
    const app = await openConnected();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }));
    await vi.waitFor(() => expect(app.querySelector('.palette')).not.toBeNull());
    const shown = () => SHELL_TEXTS.map(({ read }) => read(app));
    const english = SHELL_TEXTS.map(({ key }) => t(key));
    expect(shown()).toEqual(english);

    await i18n.setLocale('zh-CN');
    await app.updateComplete;
    const chinese = SHELL_TEXTS.map(({ key }) => t(key));
    expect(shown()).toEqual(chinese);
    expect(chinese.filter((text, index) => text === english[index])).toEqual([]);
    expect(app.querySelector('[data-entry="nav:cron"] .palette__label')?.textContent).toBe('Scheduled');
    expect([...app.querySelectorAll('.palette__category')].map((heading) => heading.textContent)).toEqual(['Search', 'Navigation', 'Skills']);

    const query = app.querySelector<HTMLInputElement>('.palette__query')!;
    query.value = 'no entry has this';
    query.dispatchEvent(new Event('input'));
    await app.updateComplete;
    expect(app.querySelector('.palette__empty')?.textContent).toBe(t('shell.palette.noResults'));
    expect(t('shell.palette.noResults')).not.toBe('No results');
  });
});
