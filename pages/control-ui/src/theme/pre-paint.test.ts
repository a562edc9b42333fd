// The pre-paint script exactly as index.html carries it, run against a
// stored record and a system preference.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeMediaQueries } from '../../test/support/fake-media-queries';
import { MemoryStorage } from '../../test/support/memory-storage';

const indexHtml = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../index.html'), 'utf8');
const prePaintScript = /<script>([\s\S]*?)<\/script>/.exec(indexHtml)![1];

function runPrePaint(items: Record<string, string>, systemPrefersLight = false) {
  vi.stubGlobal('localStorage', new MemoryStorage(items));
  installFakeMediaQueries({ '(prefers-color-scheme: light)': systemPrefersLight });
  new Function(prePaintScript)();
  const root = document.documentElement;
  return [root.getAttribute('data-theme'), root.getAttribute('data-theme-mode')];
}

const record = (stored: unknown) => ({ 'brimvale.control.settings.v1:ws://127.0.0.1:28789': JSON.stringify(stored) });

describe('the pre-paint theme script', () => {
  beforeEach(() => {
    document.documentElement.removeAttribute('data-theme');
    document.documentElement.removeAttribute('data-theme-mode');
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    { stored: { theme: 'vale', themeMode: 'light' }, light: false, expected: ['light', 'light'] },
    { stored: { theme: 'knot', themeMode: 'dark' }, light: true, expected: ['brimknot', 'dark'] },
    { stored: { theme: 'dash', themeMode: 'system' }, light: true, expected: ['dash-light', 'light'] },
    { stored: { theme: 'dash', themeMode: 'system' }, light: false, expected: ['dash', 'dark'] },
    { stored: { theme: 'valedash' }, light: false, expected: ['dash-light', 'light'] },
    { stored: { theme: 'fieldmanual' }, light: true, expected: ['dash', 'dark'] },
    { stored: { theme: 'brimknot', themeMode: 'light' }, light: false, expected: ['brimknot-light', 'light'] },
    { stored: { theme: 'light' }, light: false, expected: ['light', 'light'] },
    { stored: { theme: 'system' }, light: true, expected: ['light', 'light'] },
    { stored: { theme: 'dark', themeMode: 'bogus' }, light: true, expected: ['dark', 'dark'] },
    { stored: { theme: 'dash-light' }, light: true, expected: ['light', 'light'] },
    { stored: { theme: 7, themeMode: ['light'] }, light: false, expected: ['dark', 'dark'] },
    { stored: { theme: 'constructor' }, light: true, expected: ['light', 'light'] },
  ])('$stored with the system light: $light shows $expected', ({ stored, light, expected }) => {
    expect(runPrePaint(record(stored), light)).toEqual(expected);
  });

  // A first start has nothing stored: the settings' default (vale, system)
  // paints at once, so a light desktop sees no dark frames before the app.
  it.each([
    { name: 'no settings', items: { other: '{"theme":"knot","themeMode":"light"}' } },
    { name: 'an empty value first, then no other', items: { 'brimvale.control.settings.v1:x': '' } },
    { name: 'a value that is not JSON', items: { 'brimvale.control.settings.v1:x': '{' } },
    { name: 'a JSON null', items: { 'brimvale.control.settings.v1:x': 'null' } },
  ] as { name: string; items: Record<string, string> }[])('takes the default theme in the system\'s mode for $name', ({ items }) => {
    expect(runPrePaint(items, true)).toEqual(['light', 'light']);
    expect(runPrePaint(items, false)).toEqual(['dark', 'dark']);
  });

  it('reads the first settings key in storage order, skipping empty values', () => {
    const items = {
      'brimvale.control.settings.v1:a': '',
      'brimvale.control.settings.v1:b': JSON.stringify({ theme: 'knot', themeMode: 'light' }),
      'brimvale.control.settings.v1:c': JSON.stringify({ theme: 'dash', themeMode: 'dark' }),
    };
    expect(runPrePaint(items)).toEqual(['brimknot-light', 'light']);
  });

  it('finds no theme in the bare key, which holds only the gateway URL', () => {
    const items = {
      'brimvale.control.settings.v1': JSON.stringify({ gatewayUrl: 'ws://127.0.0.1:28789' }),
      ...record({ theme: 'knot', themeMode: 'light' }),
    };
    expect(runPrePaint(items, true)).toEqual(['light', 'light']);
  });

  it('swallows a storage that throws', () => {
    vi.stubGlobal('localStorage', { get length(): number { throw new Error('denied'); } });
    expect(() => new Function(prePaintScript)()).not.toThrow();
    expect(document.documentElement.getAttribute('data-theme')).toBeNull();
  });
});
