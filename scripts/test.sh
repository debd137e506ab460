#!/usr/bin/env bash
# Builds quenzel and runs every test: once in the release build (with the
# end-to-end show under Xvfb), once under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the show's first seconds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/check_layers.sh"
jobs=$(nproc)

cmake -G Ninja -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$root/build" -j "$jobs"
bash "$root/scripts/check_content.sh"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")
bash "$root/scripts/test_windows.sh" "$root/build" || [[ $? -eq 77 ]]

cmake -G Ninja -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON \
  -DQZ_BUILD_BENCH=OFF
ninja -C "$root/build-asan" -j "$jobs"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks of libraries that are not ours, each named with its reason.
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE e2e)
# The show itself under ASan, for its first seconds: no leak at its exit.
bash "$root/scripts/asan_show.sh" "$root/build-asan" || [[ $? -eq 77 ]]

# Memcheck of the suites without compiled code, and a short run of every fuzz target.
bash "$root/scripts/reliability.sh"
