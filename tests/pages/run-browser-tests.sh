#!/usr/bin/env bash
# The page tests in a real browser: Debian's Chromium driven by playwright-core
# (installed by `npm ci`; no browser download). Pages are served through the
# C++ build's brimvale_serve_asset helper, so they arrive with exactly the
# bytes and Content-Security-Policy header the client sends. The control UI's
# tests (pages/control-ui/test/browser, Vitest) use its current build
# (`npm run build:ui`).
#   BRIMVALE_BUILD_DIR  the CMake build tree (default: ./build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir="${BRIMVALE_BUILD_DIR:-build}"
export BRIMVALE_BUILD_DIR="$build_dir"

if [ ! -d node_modules/playwright-core ]; then
  echo "run-browser-tests: node_modules/playwright-core is missing; run 'npm ci' first" >&2
  exit 1
fi
if [ ! -x /usr/bin/chromium ] && [ -z "${BRIMVALE_CHROMIUM:-}" ]; then
  echo "run-browser-tests: /usr/bin/chromium is missing (apt-get install chromium)" >&2
  exit 1
fi
# The helper is small; building it is a no-op when it is up to date.
cmake --build "$build_dir" --target brimvale_serve_asset >/dev/null

status=0
node --test tests/pages/browser/*.test.mjs || status=1
node_modules/.bin/vitest run --config pages/control-ui/test/browser/vitest.config.ts || status=1
exit "$status"
