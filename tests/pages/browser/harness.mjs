// Shared pieces of the page tests: Debian's Chromium driven by
// playwright-core (no browser download), and a tiny loopback HTTP server
// that answers every request with exactly what the client serves for that
// path: body, content type and Content-Security-Policy header, taken from
// the brimvale_serve_asset helper of the C++ build.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../../..');
const buildDir = resolve(repo, process.env.BRIMVALE_BUILD_DIR || 'build');
export const serveAssetHelper = join(buildDir, 'tests/pages/brimvale_serve_asset');

const chromiumPath = process.env.BRIMVALE_CHROMIUM || '/usr/bin/chromium';
// Playwright gives every launch a fresh, throw-away --user-data-dir itself.
const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumFlags });
}

// What the client serves for `path` from the `table` ("embedded" or "fixture").
export function servedAsset(table, path) {
  if (!existsSync(serveAssetHelper)) throw new Error(`missing ${serveAssetHelper}: build the C++ tree first`);
  const run = spawnSync(serveAssetHelper, [table, path], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`brimvale_serve_asset failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

// Starts the server on 127.0.0.1 at a free port. `overridePolicy(path, csp)`
// may replace the header (for negative controls). "/__test/landing" answers a
// plain page so that navigation has somewhere to land.
export async function startPageServer(table, { overridePolicy } = {}) {
  const server = createServer((request, response) => {
    // Still percent-encoded: decoding is the client's job.
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    if (path === '/__test/landing') {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>landing</title>');
      return;
    }
    const asset = servedAsset(table, path);
    if (asset.status !== 200) {
      response.writeHead(asset.status);
      response.end();
      return;
    }
    const headers = { 'Content-Type': asset.contentType, 'Cache-Control': 'no-store' };
    const csp = overridePolicy ? overridePolicy(path, asset.csp) : asset.csp;
    if (csp) headers['Content-Security-Policy'] = csp;
    response.writeHead(200, headers);
    response.end(Buffer.from(asset.body, 'base64'));
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((done) => server.close(done)) };
}

// Collects the page's policy violations, as the page itself sees them.
export async function watchViolations(page) {
  const violations = [];
  await page.exposeFunction('__reportViolation', (text) => violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__reportViolation(`${event.violatedDirective} ${event.blockedURI} ${event.sample}`);
    });
  });
  return violations;
}
