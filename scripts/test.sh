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
# LeakSanitizer's own tracer can crash on the thread-local storage of
# llvmpipe's rendering threads while it stops them at a tool's exit
# ("Tracer caught signal 11", then "LeakSanitizer has encountered a fatal
# error"; on two cores a render of the example did so every time): the
# sanitizer runs draw on the calling thread alone, and when every failed
# test failed only so, those tests run once more.
export LP_NUM_THREADS=0
only_tracer_crashes() {
  python3 - "$root/build-asan/Testing/Temporary/LastTest.log" <<'PY'
import re, sys
runs = re.split(r"^\d+/\d+ Testing: ", open(sys.argv[1], errors="replace").read(), flags=re.M)[1:]
failed = [run for run in runs if "\nTest Failed." in run]
crashed = [run for run in failed if "LeakSanitizer has encountered a fatal error" in run]
print(f"{len(crashed)} of {len(failed)} failed tests ended in a crash of LeakSanitizer's tracer")
sys.exit(0 if failed and len(crashed) == len(failed) else 1)
PY
}
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE e2e) ||
  { only_tracer_crashes && (cd "$root/build-asan" && ctest --output-on-failure --rerun-failed); }
# The show itself under ASan, for its first seconds: no leak at its exit.
bash "$root/scripts/asan_show.sh" "$root/build-asan" || [[ $? -eq 77 ]]

# Memcheck of the suites without compiled code, and a short run of every fuzz target.
bash "$root/scripts/reliability.sh"
