// Logic tests: plain TypeScript under happy-dom. Behaviour in a real browser
// lives in test/browser (Playwright with Debian's Chromium).
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    // Only a guard against a hung test: a loaded CI machine can take seconds
    // to import a locale chunk or derive a key, and the view-text walker
    // renders a whole view twice per case.
    testTimeout: 60_000,
  },
});
