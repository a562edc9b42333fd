#!/usr/bin/env bash
# Builds the control UI (its files are embedded by the C++ build and served by
# the stand-in gateway), then configures and builds everything into ./build.
set -euo pipefail
cd "$(dirname "$0")"
npm run --silent build:ui -- --logLevel warn
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C build
