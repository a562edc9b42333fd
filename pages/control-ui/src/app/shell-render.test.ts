// The shell's render functions, rendered into a plain container.
import { render } from 'lit';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LazyChunks } from './lazy-chunks';
import { renderLoginGate, type LoginGateActions } from './login-gate';
import { isFocusMode, renderLayout, type LayoutState } from './layout';
import { groupEntriesShown, isPlainPrimaryClick } from './sidebar';
import { renderTabContent, type TabContentContext } from './tab-content';
import { NAV_GROUPS } from './tabs';
import type { LazyView, ViewRender } from './view-chunks';
import { createViewControllers, type ViewAppHost } from './view-controllers';
import { defaultSettings } from '../settings/ui-settings';

const mount = (template: unknown) => {
  const container = document.createElement('div');
  render(template, container);
  document.body.append(container);
  return container;
};

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe('the log-in gate', () => {
  const actions = (): LoginGateActions & Record<string, ReturnType<typeof vi.fn>> => ({
    onGatewayUrlChange: vi.fn(), onTokenChange: vi.fn(), onPasswordChange: vi.fn(),
    onToggleToken: vi.fn(), onTogglePassword: vi.fn(), onConnect: vi.fn(),
  });
  const state = { basePath: '/ui', gatewayUrl: 'ws://127.0.0.1:28789', token: 'secret', password: '', tokenVisible: false, passwordVisible: true, lastError: 'gateway token mismatch', hints: [] };

  it('shows the card with masked token, the error and the logo under the base path', () => {
    const gate = mount(renderLoginGate(state, actions()));
    expect(gate.querySelector('img')?.getAttribute('src')).toBe('/ui/favicon.svg');
    expect(gate.querySelector('.login-gate__subtitle')?.textContent).toBe('Gateway Dashboard');
    expect(gate.querySelector<HTMLInputElement>('input[name=token]')?.type).toBe('password');
    expect(gate.querySelector<HTMLInputElement>('input[name=token]')?.placeholder).toBe('BRIMVALE_GATEWAY_TOKEN (optional)');
    expect(gate.querySelector<HTMLInputElement>('input[name=password]')?.type).toBe('text');
    expect(gate.querySelector('[data-action=toggle-token]')?.getAttribute('title')).toBe('Show token');
    expect(gate.querySelector('[data-action=toggle-password]')?.getAttribute('title')).toBe('Hide password');
    expect(gate.querySelector('.callout--danger')?.textContent).toBe('gateway token mismatch');
    expect([...gate.querySelectorAll('.login-gate__command')].map((c) => c.textContent)).toEqual(['brimvale gateway run', 'brimvale dashboard']);
    expect(gate.querySelector('.login-gate__help a')?.getAttribute('target')).toBe('_blank');
  });

  it.each([
    ['the button', (gate: HTMLElement) => gate.querySelector<HTMLButtonElement>('[data-action=connect]')!.click()],
    ['Enter in the token', (gate: HTMLElement) => gate.querySelector('input[name=token]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))],
    ['Enter in the password', (gate: HTMLElement) => gate.querySelector('input[name=password]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))],
  ])('connects with %s', (_name, act) => {
    const calls = actions();
    act(mount(renderLoginGate(state, calls)));
    expect(calls.onConnect).toHaveBeenCalledOnce();
  });

  it.each([
    ['a click', (code: Element) => (code as HTMLElement).click()],
    ['Enter', (code: Element) => code.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))],
    ['Space', (code: Element) => code.dispatchEvent(new KeyboardEvent('keydown', { key: ' ' }))],
  ])('copies a command with %s and ignores a refused copy', async (_name, act) => {
    const writeText = vi.fn(async () => { throw new Error('denied'); });
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText } as unknown as Clipboard);
    act(mount(renderLoginGate(state, actions())).querySelectorAll('.login-gate__command')[1]);
    expect(writeText).toHaveBeenCalledWith('brimvale dashboard');
  });
});

describe('sidebar clicks and groups', () => {
  const click = { button: 0, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, defaultPrevented: false };
  it.each([
    [{}, true],
    [{ ctrlKey: true }, false],
    [{ altKey: true }, false],
    [{ shiftKey: true }, false],
    [{ metaKey: true }, false],
    [{ button: 1 }, false],
    [{ defaultPrevented: true }, false],
  ])('a click with %j stays in the page: %s', (change, expected) => {
    expect(isPlainPrimaryClick({ ...click, ...change })).toBe(expected);
  });

  const control = NAV_GROUPS.find((group) => group.label === 'control')!;
  it.each([
    ['an open group', { tab: 'chat', navCollapsed: false, navGroupsCollapsed: {} }, true],
    ['a collapsed group', { tab: 'chat', navCollapsed: false, navGroupsCollapsed: { control: true } }, false],
    ['a collapsed group holding the active tab', { tab: 'usage', navCollapsed: false, navGroupsCollapsed: { control: true } }, true],
    ['a collapsed group in a collapsed sidebar', { tab: 'chat', navCollapsed: true, navGroupsCollapsed: { control: true } }, true],
  ])('%s shows its entries: %s', (_name, state, expected) => {
    expect(groupEntriesShown(control, state)).toBe(expected);
  });
});

describe('the layout', () => {
  const state = (change: Partial<LayoutState> = {}): LayoutState => ({
    tab: 'logs', navCollapsed: false, navGroupsCollapsed: {}, themeMode: 'system', serverVersion: '2.1.0', connected: true,
    hrefOf: (tab) => `/${tab}`, focusMode: false, onboarding: false, navDrawerOpen: false, lastError: null, ...change,
  });
  const actions = { onNavigate: vi.fn(), onToggleNavCollapsed: vi.fn(), onToggleGroup: vi.fn(), onThemeMode: vi.fn(), onToggleDrawer: vi.fn(), onOpenPalette: vi.fn() };
  const parts = { content: 'VIEW', chatControls: 'CHAT CONTROLS', overlays: [] };

  it.each([
    ['chat', false, false, false],
    ['chat', true, false, true],
    ['chat', false, true, true],
    ['logs', true, true, false],
  ])('on %s with focus %s and onboarding %s, focus mode is %s', (tab, focus, onboarding, expected) => {
    expect(isFocusMode(tab, focus, onboarding)).toBe(expected);
  });

  it('shows the groups as links, the breadcrumb, the header with the error, and the version', () => {
    const page = mount(renderLayout(state({ lastError: 'disconnected (1006): no reason' }), actions, parts));
    expect([...page.querySelectorAll('.nav-item[data-tab]')].map((a) => a.getAttribute('href'))).toEqual([
      '/chat', '/overview', '/instances', '/sessions', '/usage', '/cron', '/agents', '/skills', '/nodes',
      '/config', '/darazor', '/messages', '/systemSettings', '/debug', '/logs', '/terminal',
    ]);
    expect(page.querySelector('.nav-item--active')?.getAttribute('data-tab')).toBe('logs');
    expect(page.querySelector('dashboard-header')?.textContent?.replace(/\s+/g, '')).toBe('Brimvale›Logs');
    expect(page.querySelector('.content-header__title')?.textContent).toBe('Logs');
    expect(page.querySelector('.pill--danger')?.textContent).toBe('disconnected (1006): no reason');
    expect(page.querySelector('.sidebar__version')?.textContent?.trim()).toBe('v2.1.0');
    expect(page.querySelector('.topbar__status')?.textContent).not.toContain('CHAT CONTROLS');
  });

  it.each([
    ['focus mode hides the sidebar and top bar', state({ tab: 'chat', focusMode: true }), { sidebar: false, topbar: false, header: false, chatControls: false }],
    ['chat has no header but its controls', state({ tab: 'chat' }), { sidebar: true, topbar: true, header: false, chatControls: true }],
    ['config has no header', state({ tab: 'config' }), { sidebar: true, topbar: true, header: false, chatControls: false }],
  ])('%s', (_name, layoutState, expected) => {
    const page = mount(renderLayout(layoutState, actions, parts));
    expect({
      sidebar: page.querySelector('.sidebar') !== null,
      topbar: page.querySelector('.topbar') !== null,
      header: page.querySelector('.content-header') !== null,
      chatControls: page.textContent!.includes('CHAT CONTROLS'),
    }).toEqual(expected);
  });

  it('marks onboarding on the shell root', () => {
    const page = mount(renderLayout(state({ tab: 'chat', onboarding: true, focusMode: true }), actions, parts));
    expect(page.querySelector('.shell')?.classList.contains('shell--onboarding')).toBe(true);
  });
});

describe('the content of a tab', () => {
  const pageHost = {
    gatewayClient: () => null, requestUpdate: () => {}, settings: defaultSettings(''), connection: { connected: true }, hello: null,
  } as unknown as ViewAppHost;
  const app: TabContentContext = {
    controllers: createViewControllers(pageHost),
    app: pageHost,
    darazor: {
      darazorApiKey: '', darazorSelectedModel: '', currentPrimaryModel: '', darazorShowApiKey: false, darazorActiveCategory: 'all',
      darazorSaving: false, loadConfig: () => {}, requestUpdate: () => {},
    },
  };
  const chunks = () => new LazyChunks<LazyView, ViewRender>({
    agents: async () => () => 'AGENTS', channels: async () => () => '', cron: async () => () => '', debug: async () => () => '',
    instances: async () => () => '', logs: async () => { throw new Error('chunk gone'); }, nodes: async () => () => '',
    sessions: async () => () => '', skills: async () => () => '', terminal: async () => () => 'TERMINAL',
    channelEditor: async () => () => 'CHANNEL EDITOR',
  }, () => {});

  it.each([
    ['messages', false, '[data-view=config][data-scope="Communication"]'],
    ['communications', false, '[data-view=config][data-scope="Communication"]'],
    ['appearance', true, '[data-view=config][data-scope="Appearance"] .theme-choice'],
    ['chat', false, '[data-view=chat]'],
  ])('%s (desktop: %s) shows %s', (tab, desktop, selector) => {
    expect(mount(renderTabContent(tab, chunks(), app, desktop)).querySelector(selector)).not.toBeNull();
  });

  it('shows the system settings element in both environments', () => {
    for (const desktop of [true, false]) {
      expect(mount(renderTabContent('systemSettings', chunks(), app, desktop)).querySelector('brimvale-system-settings')).not.toBeNull();
    }
  });

  it('leaves chunk tabs empty until their chunk arrives, and for good when it fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const views = chunks();
    const shown = (tab: string, desktop = false) => mount(renderTabContent(tab, views, app, desktop)).textContent;
    expect([shown('agents'), shown('logs'), shown('messages', true), shown('terminal')]).toEqual(['', '', '', '']);
    await vi.waitFor(() => expect(shown('agents')).toBe('AGENTS'));
    expect([shown('messages', true), shown('terminal'), shown('logs')]).toEqual(['CHANNEL EDITOR', 'TERMINAL', '']);
  });
});
