import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeMediaQueries } from '../../test/support/fake-media-queries';
import { BRIDGE_GLOBAL } from '../desktop/bridge';
import { resolveTheme } from './apply-theme';
import { applyBorderRadius } from './roundness';
import { ThemeController } from './theme-controller';
import { runThemeTransition, transitionOrigin } from './theme-transition';

const root = document.documentElement;
const shown = () => [root.dataset.theme, root.dataset.themeMode, root.style.colorScheme];
const DARK = '(prefers-color-scheme: dark)';
const LIGHT = '(prefers-color-scheme: light)';
const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

afterEach(() => {
  vi.unstubAllGlobals();
  root.removeAttribute('data-theme');
  root.removeAttribute('data-theme-mode');
  root.removeAttribute('style');
  root.className = '';
});

describe('resolving a theme', () => {
  it.each([
    ['vale', 'dark', false, 'dark'],
    ['vale', 'light', true, 'light'],
    ['knot', 'dark', false, 'brimknot'],
    ['knot', 'light', true, 'brimknot-light'],
    ['dash', 'dark', true, 'dash'],
    ['dash', 'light', false, 'dash-light'],
    ['vale', 'system', true, 'dark'],
    ['knot', 'system', false, 'brimknot-light'],
  ] as const)('%s / %s with the system dark: %s is %s', (family, mode, systemDark, expected) => {
    installFakeMediaQueries({ [DARK]: systemDark });
    expect(resolveTheme(family, mode)).toBe(expected);
  });

  it.each([
    { name: 'without matchMedia', matchMedia: undefined },
    { name: 'when matchMedia throws', matchMedia: () => { throw new Error('no media'); } },
  ])('resolves "system" to dark $name', ({ matchMedia }) => {
    vi.stubGlobal('matchMedia', matchMedia);
    expect(resolveTheme('dash', 'system')).toBe('dash');
  });
});

describe('the theme controller', () => {
  it.each([
    ['knot', 'dark', ['brimknot', 'dark', 'dark']],
    ['dash', 'light', ['dash-light', 'light', 'light']],
    ['vale', 'light', ['light', 'light', 'light']],
  ] as const)('applies %s / %s as %j', (family, mode, expected) => {
    installFakeMediaQueries({ [DARK]: true });
    const theme = new ThemeController();
    theme.apply(family, mode);
    expect(shown()).toEqual(expected);
    expect(theme.shown).toBe(expected[0]);
  });

  it('follows the system while the mode is "system", and stops after "dark"', () => {
    const media = installFakeMediaQueries({ [DARK]: true });
    const theme = new ThemeController();
    theme.apply('knot', 'system');
    expect(shown()[0]).toBe('brimknot');
    media.set(LIGHT, true);
    expect(shown()[0]).toBe('brimknot-light');
    theme.apply('knot', 'system');
    expect(media.listenerCount(LIGHT)).toBe(1);

    theme.apply('knot', 'dark');
    expect(media.listenerCount(LIGHT)).toBe(0);
    media.set(LIGHT, false);
    media.set(LIGHT, true);
    expect(shown()[0]).toBe('brimknot');
  });

  it('stops following the system when disposed', () => {
    const media = installFakeMediaQueries({ [DARK]: true });
    const theme = new ThemeController();
    theme.apply('vale', 'system');
    theme.dispose();
    media.set(LIGHT, true);
    expect(shown()[0]).toBe('dark');
    expect(media.listenerCount(LIGHT)).toBe(0);
  });

  it('stores a switch that looks the same at once, and a visible one in a transition', () => {
    installFakeMediaQueries({ [DARK]: true });
    const startViewTransition = vi.fn();
    Object.assign(document, { startViewTransition });
    try {
      const theme = new ThemeController();
      theme.apply('vale', 'system');
      const store = vi.fn();
      theme.switchTo('vale', 'dark', store);
      expect(store).toHaveBeenCalledOnce();
      expect(startViewTransition).not.toHaveBeenCalled();
      theme.switchTo('knot', 'dark', store);
      expect(startViewTransition).toHaveBeenCalledOnce();
    } finally {
      delete (document as { startViewTransition?: unknown }).startViewTransition;
    }
  });
});

describe('the theme switch transition', () => {
  let finish: () => void;
  let startViewTransition: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    startViewTransition = vi.fn((update: () => void) => {
      update();
      return { finished: new Promise<void>((resolve) => { finish = resolve; }) };
    });
    Object.assign(document, { startViewTransition });
    vi.stubGlobal('innerWidth', 1000);
    vi.stubGlobal('innerHeight', 500);
  });
  afterEach(() => {
    delete (document as { startViewTransition?: unknown }).startViewTransition;
  });

  it('runs the change inside a view transition from the pointer, and cleans up when it ends', async () => {
    installFakeMediaQueries({ [REDUCED_MOTION]: false });
    const change = vi.fn();
    runThemeTransition(change, { pointer: { clientX: 250, clientY: 400 } });
    expect(change).toHaveBeenCalledOnce();
    expect(root.classList.contains('theme-transition')).toBe(true);
    expect([root.style.getPropertyValue('--theme-switch-x'), root.style.getPropertyValue('--theme-switch-y')]).toEqual(['25%', '80%']);
    finish();
    await vi.waitFor(() => expect(root.classList.contains('theme-transition')).toBe(false));
    expect(root.style.getPropertyValue('--theme-switch-x')).toBe('');
  });

  it('applies at once without the transition class when reduced motion is preferred', () => {
    installFakeMediaQueries({ [REDUCED_MOTION]: true });
    const change = vi.fn();
    runThemeTransition(change, { pointer: { clientX: 1, clientY: 1 } });
    expect(change).toHaveBeenCalledOnce();
    expect(startViewTransition).not.toHaveBeenCalled();
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it('applies at once in the desktop client\'s window, whose painting never comes back from a view transition', () => {
    installFakeMediaQueries({ [REDUCED_MOTION]: false });
    vi.stubGlobal(BRIDGE_GLOBAL, { core: { invoke: vi.fn() } });
    try {
      const change = vi.fn();
      runThemeTransition(change, { pointer: { clientX: 1, clientY: 1 } });
      expect(change).toHaveBeenCalledOnce();
      expect(startViewTransition).not.toHaveBeenCalled();
      expect(root.classList.contains('theme-transition')).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('applies at once when starting the transition throws', () => {
    installFakeMediaQueries();
    startViewTransition.mockImplementation(() => { throw new Error('busy'); });
    const change = vi.fn();
    runThemeTransition(change);
    expect(change).toHaveBeenCalledOnce();
    expect(root.classList.contains('theme-transition')).toBe(false);
  });

  it.each([
    { name: 'the pointer', context: { pointer: { clientX: 500, clientY: 125 } }, expected: { x: 0.5, y: 0.25 } },
    { name: 'a pointer outside the window', context: { pointer: { clientX: -20, clientY: 900 } }, expected: { x: 0, y: 1 } },
    { name: 'the centre of the clicked element', context: { element: { getBoundingClientRect: () => ({ left: 100, top: 50, width: 100, height: 50 }) } as Element }, expected: { x: 0.15, y: 0.15 } },
    { name: 'nothing', context: undefined, expected: { x: 0.5, y: 0.5 } },
  ])('takes its origin from $name', ({ context, expected }) => {
    expect(transitionOrigin(context)).toEqual(expected);
  });
});

describe('roundness', () => {
  it.each([
    [100, { '--radius-sm': '12px', '--radius-md': '20px', '--radius-full': '19998px', '--radius': '20px' }],
    [50, { '--radius-sm': '6px', '--radius-lg': '14px', '--radius-xl': '20px' }],
    [25, { '--radius-sm': '3px', '--radius-md': '5px', '--radius-lg': '7px' }],
    [75, { '--radius-sm': '9px', '--radius-md': '15px', '--radius-lg': '21px' }],
    [0, { '--radius-sm': '0px', '--radius-md': '0px', '--radius-lg': '0px', '--radius-xl': '0px', '--radius-full': '0px', '--radius': '0px' }],
  ])('borderRadius %i sets %j', (value, expected) => {
    applyBorderRadius(root, value);
    for (const [name, pixels] of Object.entries(expected)) expect(root.style.getPropertyValue(name)).toBe(pixels);
  });
});
