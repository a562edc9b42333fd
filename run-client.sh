#!/usr/bin/env bash
# Sets up and builds everything, then starts the client against the project's
# stand-in gateway (build/src/main/gateway-bundle links to dev/gateway-bundle).
# Arguments go to the client, e.g. ./run-client.sh --minimized.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
./build.sh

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
