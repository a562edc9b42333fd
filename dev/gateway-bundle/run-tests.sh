#!/bin/sh
# Runs the stand-in gateway's own tests with Node's built-in test runner.
# Lays out the private runtime link first, so the tests start the stand-in
# through node-runtime/linux-x64/bin/node as the desktop client does.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../make-node-runtime.sh" >/dev/null
cd "$here"
exec node --test --test-concurrency=4 --test-timeout=30000 "$@" \
  test/gateway.test.mjs \
  test/scenarios.test.mjs \
  test/cli.test.mjs \
  test/protocol.test.mjs \
  test/runtime.test.mjs
