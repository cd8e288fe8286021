#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (every library
# instrumented, AddressSanitizer and UndefinedBehaviorSanitizer on) under
# build/fuzz, runs each over its corpus, then fuzzes each for its own time
# (VYR_FUZZ_SECONDS seconds when set; 0 runs the corpora only), starting
# from the committed corpora. A finding fails the run; its input is
# kept in build/fuzz/tests/fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${VYR_FUZZ_BUILD_DIR:-$root/build/fuzz}"
jobs="${VYR_JOBS:-$(nproc)}"
seconds="${VYR_FUZZ_SECONDS:-}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYR_FUZZ=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_BENCH=OFF -DVYR_FUZZ_SECONDS="$seconds"
cmake --build "$build" --target fuzz -j "$jobs"

ctest --test-dir "$build" --output-on-failure -R '_corpus$'
if [ "$seconds" != 0 ]; then
  # Each run starts from the committed corpora alone, so that its length
  # does not grow with what earlier runs kept.
  find "$build/tests/fuzz/work" -mindepth 2 -delete
  ctest --test-dir "$build" --output-on-failure -E '_corpus$' -j "$jobs"
fi
