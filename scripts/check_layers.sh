#!/usr/bin/env bash
# The folders form one stack: each may include its own headers and those of
# the folders below it, never those above. Prints every include that points
# upward and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
layers=(common content project espresso engine funcs audio app tools bench)

status=0
for ((low = 0; low < ${#layers[@]}; ++low)); do
  for ((high = low + 1; high < ${#layers[@]}; ++high)); do
    if (cd "$root" && grep -rn "#include \"${layers[high]}/" "${layers[low]}"); then
      echo "check_layers: ${layers[low]}/ includes ${layers[high]}/, which stands above it" >&2
      status=1
    fi
  done
done
exit $status
