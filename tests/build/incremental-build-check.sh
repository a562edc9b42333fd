#!/usr/bin/env bash
# Checks that the build does only the work a change asks for, on a tree that
# ./build.sh has just built:
#   1. a second ./build.sh with nothing changed runs no build step at all,
#      neither the Vite build nor a CMake configure;
#   2. the build ./run-client.sh runs makes the client only: a changed test
#      source gives it nothing to do;
#   3. a changed page file still reaches the client executable in one build.
# The page file is put back on exit, so the next build makes the client
# from the checked-in pages again.
set -euo pipefail
cd "$(dirname "$0")/../.."

client=build/src/main/brimvale-desktop
page=pages/control-ui/public/favicon.svg
fail() { echo "incremental-build-check: $*" >&2; exit 1; }

[ -x "$client" ] || fail "$client is missing; run ./build.sh first"

# 1. Nothing changed: ninja must report that it had nothing to do, and
# neither npm (the Vite build) nor cmake may run (ninja calls cmake by its
# full path when a CMakeLists.txt changed; that is not looked up here).
shims=$(mktemp -d)
for tool in npm cmake; do
  printf '#!/bin/sh\necho %s >>"%s/ran"\nexec "%s" "$@"\n' "$tool" "$shims" "$(command -v "$tool")" >"$shims/$tool"
  chmod +x "$shims/$tool"
done
start=$(date +%s%N)
output=$(PATH="$shims:$PATH" ./build.sh 2>&1) || fail "the second build failed: $output"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "incremental-build-check: a build with nothing changed took ${elapsed_ms} ms"
grep -q '^ninja: no work to do\.$' <<<"$output" ||
  fail "a build with nothing changed still ran build steps:"$'\n'"$output"
ran=$(cat "$shims/ran" 2>/dev/null || true)
rm -rf "$shims"
[ -z "$ran" ] || fail "a build with nothing changed still ran: $ran"

# 2. The run command's build after a test source changed: nothing to do.
run_build=$(grep -m1 '^\./build\.sh' run-client.sh) || fail "run-client.sh runs no ./build.sh"
touch tests/helpers/test_main.cc
output=$(eval "$run_build" 2>&1) || fail "the run command's build failed: $output"
grep -q '^ninja: no work to do\.$' <<<"$output" ||
  fail "the run command's build made more than the client:"$'\n'"$output"

# 3. One page file's content changed: the client must be made again.
before=$(sha256sum "$client")
saved=$(mktemp)
cp -p "$page" "$saved"
trap 'cp -p "$saved" "$page"; rm -f "$saved"' EXIT
printf '<!-- incremental build check %s -->\n' "$$" >>"$page"
output=$(./build.sh 2>&1) || fail "the build after a page change failed: $output"
[ "$(sha256sum "$client")" != "$before" ] ||
  fail "a changed page file did not reach $client:"$'\n'"$output"
echo "incremental-build-check: a changed page file reached the client"
