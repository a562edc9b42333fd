import { afterEach, describe, expect, it, vi } from 'vitest';
import { basePathFromPagePath, normalizeBasePath, normalizeRoutePath, resolveBasePath } from './base-path';

describe('normalising paths', () => {
  it.each([
    ['', '', '/'],
    ['/', '', '/'],
    [' ui/ ', '/ui', '/ui'],
    ['/ui', '/ui', '/ui'],
    ['/a/b/', '/a/b', '/a/b'],
  ])('"%s" is base path "%s" and route "%s"', (raw, base, route) => {
    expect([normalizeBasePath(raw), normalizeRoutePath(raw)]).toEqual([base, route]);
  });
});

describe('the base path from the page path', () => {
  it.each([
    ['/', ''],
    ['/index.html', ''],
    ['/chat', ''],
    ['/ui/sessions', '/ui'],
    ['/ui/SESSIONS/', '/ui'],
    ['/ui/index.html', '/ui'],
    ['/deep/ui/system-settings', '/deep/ui'],
    ['/ui', '/ui'],
    ['/ui/nothing-known', '/ui/nothing-known'],
  ])('%s gives "%s"', (path, expected) => {
    expect(basePathFromPagePath(path)).toBe(expected);
  });
});

describe('resolving the base path', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('takes a non-empty window global before the page path', () => {
    vi.stubGlobal('__BRIMVALE_CONTROL_UI_BASE_PATH__', 'console/');
    expect(resolveBasePath()).toBe('/console');
  });

  it.each([[''], [42]])('derives it from the page path when the global is %j', (global) => {
    const scope = { location: { pathname: '/ui/logs' }, __BRIMVALE_CONTROL_UI_BASE_PATH__: global } as unknown as typeof globalThis;
    expect(resolveBasePath(scope)).toBe('/ui');
  });
});
