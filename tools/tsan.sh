#!/usr/bin/env bash
# Installs what is missing, builds the libraries, programs and tests with ThreadSanitizer under
# build/tsan and runs every test to the end; a race report in our code
# fails the program that made it. The system's libraries are not
# instrumented: a report that lies wholly inside them is suppressed in
# tools/tsan.supp, saying why (it holds none yet). Slow (several times
# tools/test.sh's tests): not part of tools/test.sh.
#
#   taskset -c 0-3 bash tools/tsan.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash tools/setup-debian.sh

build="${VYR_BUILD_DIR:-$root/build/tsan}"
jobs="${VYR_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYR_TSAN=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"

# The first report ends the program with status 66: a test program, or a
# program a test runs, fails.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
