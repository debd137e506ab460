#!/usr/bin/env bash
# Renders nine moments of the embedded show at 640x360 and tiles them into
# docs/contact-sheet.jpg. Usage: scripts/contact_sheet.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
moments=(1.5 6 11 14 18 22 26 29 31.5)
for t in "${moments[@]}"; do
  "$build/tools/quenzel-tool" render --time "$t" --size 640x360 -o "$work/t$t.png" > /dev/null &
done
wait
frames=()
for t in "${moments[@]}"; do
  convert "$work/t$t.png" -fill '#ffffffc0' -pointsize 16 -gravity southwest \
    -annotate +8+6 "$t s" "$work/l$t.png"
  frames+=("$work/l$t.png")
done
montage "${frames[@]}" -tile 3x3 -geometry 640x360+4+4 -background '#111111' \
  -quality 86 "$root/docs/contact-sheet.jpg"
echo "wrote docs/contact-sheet.jpg"
