#!/usr/bin/env bash
# The fuzz targets in their own clang tree, build-fuzz (address and undefined
# behaviour sanitizers, libFuzzer).
#
#   fuzz/fuzz.sh replay                  runs every target once over each input
#                                        of its checked-in corpus (fuzz/corpus/NAME):
#                                        deterministic, part of ./run-tests.sh
#   fuzz/fuzz.sh run [SECONDS] [NAME...] random fuzzing, SECONDS (default 60) per
#                                        target, from a copy of the corpus; a crash
#                                        leaves its input in build-fuzz/findings/NAME
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-replay}
shift || true

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBRIMVALE_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz \
    "${launcher[@]}" >/dev/null
fi
ninja -C build-fuzz fuzz_targets

# Crashes abort (UBSan too); no leak check while one input runs after another.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

case "$mode" in
  replay)
    failed=0
    for corpus in fuzz/corpus/*/; do
      name=$(basename "$corpus")
      log="build-fuzz/replay-$name.log"
      if build-fuzz/fuzz/"fuzz_$name" "$corpus"* >"$log" 2>&1; then
        echo "fuzz replay: $name ($(ls "$corpus" | wc -l) inputs) ok"
      else
        echo "fuzz replay: $name FAILED" >&2
        tail -n 40 "$log" >&2
        failed=1
      fi
    done
    exit "$failed"
    ;;
  run)
    seconds=${1:-60}
    shift || true
    names=("$@")
    if [ ${#names[@]} -eq 0 ]; then
      for corpus in fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
    fi
    for name in "${names[@]}"; do
      work="build-fuzz/corpus/$name"
      findings="build-fuzz/findings/$name"
      mkdir -p "$work" "$findings"
      cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
      build-fuzz/fuzz/"fuzz_$name" "$work" -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix="$findings/" -print_final_stats=1
    done
    ;;
  *)
    echo "usage: fuzz/fuzz.sh replay | run [SECONDS] [NAME...]" >&2
    exit 2
    ;;
esac
