#!/usr/bin/env bash
# Sets up and builds what the client needs (the client with its pages, and
# the control UI in the stand-in gateway's package), then starts the client
# against that stand-in (build/src/main/gateway-bundle links to
# dev/gateway-bundle). Arguments go to the client, e.g. ./run-client.sh
# --minimized. ./run-tests.sh builds everything.
set -euo pipefail
cd "$(dirname "$0")"

# The set-up runs again only when what it installs from changed: itself, the
# npm lock file, or what it left behind.
setup_digest() {
  cat setup.sh package-lock.json node_modules/.brimvale-installed-lock dev/make-node-runtime.sh 2>/dev/null |
    sha256sum | cut -d' ' -f1
  readlink dev/node-runtime/linux-x64/bin/node 2>/dev/null || true
}
setup_stamp=node_modules/.cache/brimvale-setup.digest
if [ "$(cat "$setup_stamp" 2>/dev/null)" != "$(setup_digest)" ]; then
  ./setup.sh
  mkdir -p "$(dirname "$setup_stamp")"
  setup_digest >"$setup_stamp"
fi
./build.sh brimvale-desktop

client=build/src/main/brimvale-desktop
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-client: no display; running the client under xvfb-run (a virtual display nobody sees)" >&2
  exec xvfb-run -a dbus-run-session -- "$client" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && ! [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  # The tray and the notifications need a session bus.
  echo "run-client: no session bus; starting one with dbus-run-session" >&2
  exec dbus-run-session -- "$client" "$@"
fi
exec "$client" "$@"
