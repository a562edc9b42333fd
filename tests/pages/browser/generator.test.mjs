// The generator's digests against what Chromium computes: the fixture page
// (its inline script written with CR LF) runs under the policy the client
// serves, and with its digest removed Chromium blocks the script and names
// the hash it expected, which must be the one the generator recorded.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, servedAsset, startPageServer, watchViolations } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const inlineDigest = () => servedAsset('fixture', '/index.html').csp.match(/'sha256-[^']+'/)[0];

test('the fixture page runs under its served policy with no violation', async () => {
  const server = await startPageServer('fixture');
  const page = await browser.newPage();
  try {
    const violations = await watchViolations(page);
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => window.__fixtureModule === 'ran');
    assert.equal(await page.evaluate(() => window.__fixtureInline), 'ran');
    // The style element with the served nonce applies; 'unsafe-inline' alone would not.
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('out')).marginTop), '1px');
    assert.deepEqual(violations, []);
  } finally {
    await page.close();
    await server.close();
  }
});

test('without its digest the inline script is blocked, and the digest is the hash of the parsed text', async () => {
  const digest = inlineDigest();
  const server = await startPageServer('fixture', {
    overridePolicy: (path, csp) => (csp ? csp.replace(` ${digest}`, '') : csp),
  });
  const page = await browser.newPage();
  try {
    const violations = await watchViolations(page);
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => window.__fixtureModule === 'ran');
    assert.equal(await page.evaluate(() => window.__fixtureInline), undefined);
    assert.equal(violations.length, 1, violations.join('\n'));
    // The text the browser hashes is the script's text after HTML parsing.
    const browserDigest = await page.evaluate(async () => {
      const text = document.querySelector('script:not([src])').textContent;
      const hash = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
      return `'sha256-${btoa(String.fromCharCode(...new Uint8Array(hash)))}'`;
    });
    assert.equal(browserDigest, digest);
  } finally {
    await page.close();
    await server.close();
  }
});
