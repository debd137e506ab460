#!/usr/bin/env bash
# Builds quenzel and runs the show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -G Ninja -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$root/build" quenzel
exec "$root/build/app/quenzel"
