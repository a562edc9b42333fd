// Behaviour in a real browser: Debian's Chromium driven by playwright-core
// (no browser download), against the control UI build served exactly as the
// client serves it (tests/pages/browser/harness.mjs). The files run one
// after another: each starts a browser of its own.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A loaded machine renders slowly; a poll ends as soon as it holds.
    expect: { poll: { timeout: 10_000 } },
  },
});
