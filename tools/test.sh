#!/usr/bin/env bash
# Installs what is missing, builds the libraries and tests (not the
# benchmarks, which measure optimised code) with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds and runs the
# fuzz targets (tools/fuzz.sh). Unoptimised: the sanitizers see more, and
# the build is several times faster.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash tools/setup-debian.sh

build="${VYR_BUILD_DIR:-$root/build/asan}"
jobs="${VYR_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The fuzz targets, built by clang: each over its corpus, then fuzzed for a
# bounded time.
bash tools/fuzz.sh
