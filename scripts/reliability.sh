#!/usr/bin/env bash
# The reliability steps of the test command, after the release and sanitizer
# suites: the suites without compiled code once under Valgrind memcheck, then
# every fuzz target for a short run side by side (clang, libFuzzer, ASan and
# UBSan). QZ_FUZZ_SECONDS sets the seconds per target (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# 1. Memcheck over the release build that the test command has just built.
(cd "$root/build" && QZ_MEMCHECK=1 ctest --output-on-failure -j "$jobs" -L memcheck)

# 2. The fuzz targets in a build of their own, then all at once: on two
#    cores the smoke takes about as long as one target's run.
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$root/build-fuzz" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
ninja -C "$root/build-fuzz" -j "$jobs" fuzz_targets qz_embedded
bash "$root/fuzz/run_fuzz.sh" "$root/build-fuzz" "${QZ_FUZZ_SECONDS:-60}"
