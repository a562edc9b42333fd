// The base path the control UI is served under ("" at the gateway's root,
// "/ui" under /ui/...): from the window global the gateway may set, else
// derived from the page path by finding where a known route starts.
import { ROUTES } from './tabs';

export const BASE_PATH_GLOBAL = '__BRIMVALE_CONTROL_UI_BASE_PATH__';

export function normalizeBasePath(raw: string): string {
  let path = raw.trim();
  if (path === '') return '';
  if (!path.startsWith('/')) path = `/${path}`;
  if (path === '/') return '';
  return path.endsWith('/') ? path.slice(0, -1) : path;
}

export function normalizeRoutePath(raw: string): string {
  let path = raw.trim();
  if (path === '') return '/';
  if (!path.startsWith('/')) path = `/${path}`;
  return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
}

export function basePathFromPagePath(pagePath: string, routes: readonly string[] = ROUTES): string {
  let path = normalizeBasePath(pagePath);
  if (path.endsWith('/index.html')) path = normalizeBasePath(path.slice(0, -'/index.html'.length));
  if (path === '') return '';
  const segments = path.split('/').filter(Boolean);
  for (let start = 0; start < segments.length; start += 1) {
    if (routes.includes(`/${segments.slice(start).join('/').toLowerCase()}`)) {
      return start === 0 ? '' : `/${segments.slice(0, start).join('/')}`;
    }
  }
  return path;
}

export function resolveBasePath(scope: typeof globalThis = globalThis): string {
  const configured = (scope as unknown as Record<string, unknown>)[BASE_PATH_GLOBAL];
  if (typeof configured === 'string' && configured !== '') return normalizeBasePath(configured);
  return basePathFromPagePath(scope.location?.pathname ?? '');
}
