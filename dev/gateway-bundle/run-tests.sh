#!/bin/sh
# Runs the stand-in gateway's own tests with Node's built-in test runner.
# Lays out the private runtime link first, so the tests start the stand-in
# through node-runtime/linux-x64/bin/node as the desktop client does.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../make-node-runtime.sh" >/dev/null
cd "$here"
# The time-out guards against a hang; it also bounds each whole file, which
# on a busy machine needs room for its many process starts: it grows with the
# load per core (90 s on an idle machine), and no more files run at once than
# there are cores.
limits=$(node -e '
  const os = require("node:os");
  const cores = os.availableParallelism();
  const load = Math.max(1, os.loadavg()[0] / cores);
  console.log(Math.min(4, cores), Math.round(90000 * load));')
set -- --test-concurrency="${limits% *}" --test-timeout="${limits#* }" "$@"
exec node --test "$@" \
  test/gateway.test.mjs \
  test/instances.test.mjs \
  test/scenarios.test.mjs \
  test/cli.test.mjs \
  test/protocol.test.mjs \
  test/runtime.test.mjs \
  test/daily-log.test.mjs \
  test/views-agents-nodes-logs.test.mjs \
  test/usage.test.mjs \
  test/sessions-cron-methods.test.mjs \
  test/view-methods.test.mjs \
  test/chat.test.mjs
