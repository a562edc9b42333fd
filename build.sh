#!/usr/bin/env bash
# Builds the control UI (its files are embedded by the C++ build and served by
# the stand-in gateway), then configures and builds into ./build: everything,
# or only the ninja targets given as arguments (./run-client.sh names the
# client's). A step with nothing to do is skipped: the Vite build when its
# inputs and its output in the gateway package are as it left them, the
# CMake configure when ./build is configured for the build type (ninja runs
# CMake again by itself when a CMakeLists.txt changed).
set -euo pipefail
cd "$(dirname "$0")"

# The control UI's sources and its output in the gateway package, by content
# (a file put back with its old time stamp still counts as a change). Tests
# and the test runner's result cache (node_modules under the UI's root) are
# not inputs of the build.
ui_digest() {
  {
    find pages/control-ui \( -path pages/control-ui/test -o -name node_modules \) -prune -o -type f -print0
    find dev/gateway-bundle/dist/control-ui -type f -print0 2>/dev/null || true
    printf '%s\0' package.json package-lock.json
  } | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}
ui_stamp=node_modules/.cache/brimvale-control-ui.digest
if [ "$(cat "$ui_stamp" 2>/dev/null)" != "$(ui_digest)" ]; then
  rm -f "$ui_stamp"
  npm run --silent build:ui -- --logLevel warn
  mkdir -p "$(dirname "$ui_stamp")"
  ui_digest >"$ui_stamp"
fi

build_type=${BUILD_TYPE:-RelWithDebInfo}
if ! [ -f build/build.ninja ] || ! grep -qxF "CMAKE_BUILD_TYPE:STRING=$build_type" build/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
ninja -C build "$@"
