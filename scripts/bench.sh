#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program, each
# with five repetitions in random order; each prints its targets with PASS
# or the shortfall, and the summary at the end repeats those lines.
# Arguments go to every program (e.g. --benchmark_filter=...).
# Takes about three minutes on a shared 15-core machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$(nproc)" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for name in bench_synth bench_audio bench_espresso bench_tick bench_build bench_frame bench_startup; do
  program="$build/bench/$name"
  [[ -x "$program" ]] || { echo "== $name: not built here" | tee -a "$log"; continue; }
  echo "== $name" | tee -a "$log"
  "$program" --benchmark_report_aggregates_only=true "$@" | tee -a "$log"
done
echo
echo "== targets"
grep -E '^(== |TARGET )' "$log"
