#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ suites (ctest), the stand-in
# gateway's tests, the page tests in a real browser, the fuzz targets'
# corpus and the incremental build.
set -uo pipefail
cd "$(dirname "$0")"
./setup.sh || exit 1
./build.sh || exit 1

failed=0
jobs=$(nproc)
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || failed=1

npm run --silent test:ui || failed=1

if [ -x dev/gateway-bundle/run-tests.sh ]; then
  dev/gateway-bundle/run-tests.sh || failed=1
fi
if [ -x tests/pages/run-browser-tests.sh ]; then
  tests/pages/run-browser-tests.sh || failed=1
fi
# The decoders' fuzz targets, each run once over its checked-in corpus.
fuzz/fuzz.sh replay || failed=1
# Last, as it rebuilds: a build with nothing changed does nothing, and a
# changed page file still reaches the client.
tests/build/incremental-build-check.sh || failed=1

if [ "$failed" -ne 0 ]; then
  echo "run-tests: some tests failed" >&2
fi
exit "$failed"
