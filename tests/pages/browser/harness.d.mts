// Types of harness.mjs for the TypeScript page tests (pages/control-ui/test/browser).
import type { Browser, Page } from 'playwright-core';

export const serveAssetHelper: string;
export function launchBrowser(): Promise<Browser>;
export function servedAsset(table: 'embedded' | 'fixture', path: string): {
  status: number;
  contentType: string;
  csp: string;
  body: string;
};
export function startPageServer(
  table: 'embedded' | 'fixture',
  options?: { overridePolicy?: (path: string, csp: string) => string },
): Promise<{ origin: string; close: () => Promise<void> }>;
export function watchViolations(page: Page): Promise<string[]>;
