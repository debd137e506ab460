#!/usr/bin/env bash
# The preview's loop in one picture, docs/preview.jpg: the show's own source
# in the preview at 11 s, paused; the same frame after a save that changes
# the spheres' colour; and what the preview printed, a broken shader line
# included. The strip above each frame is the window's title as the preview
# set it (the virtual display draws no window frames).
# Usage: scripts/preview_shot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool="$build/tools/quenzel-tool"
source "$root/scripts/virtual_display.sh"
work=$(mktemp -d)
xvfb_pid=
preview_pid=
cleanup() {
  stop_virtual_display
  [[ -n "${KEEP_SHOT:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

start_virtual_display "$work" 1280x720 || { echo "Xvfb did not start" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy

until_true() { for _ in $(seq 1200); do "$@" && return 0; sleep 0.1; done; echo "gave up" >&2; exit 1; }
has_builds() { [[ $(grep -c '^preview: build ' "$work/err" || true) -ge $1 ]]; }

cp -r "$root/content" "$work/content"
"$tool" preview "$work/content/quenzel.qzp" --size 480x270 --at 11 --paused >/dev/null 2>"$work/err" &
preview_pid=$!
window=
find_window() { window=$(xdotool search --name '^quenzel\.qzp  ' 2>/dev/null | head -n1) && [[ -n $window ]]; }
until_true has_builds 1
until_true find_window

# A frame and its title, once the title shows the paused time.
title_paused() { xdotool getwindowname "$window" | grep -q paused; }
shot() {
  until_true title_paused
  sleep 3   # a software renderer takes a while over a frame of the show
  import -window "$window" "$work/$1.png"
  xdotool getwindowname "$window" >"$work/$1.title"
}
panel() {
  convert -size 480x24 xc:'#2b2b2b' -fill '#e8e8e8' -font DejaVu-Sans -pointsize 13 \
    -gravity west -annotate +8+0 "$(cat "$work/$1.title")" "$work/$1.png" -append "$work/$1-panel.png"
}

shot before
sed -i 's/sphereColorR = 0.66275/sphereColorR = 0.18431/; s/sphereColorB = 0.18431/sphereColorB = 0.66275/' \
  "$work/content/quenzel.qzp"
until_true has_builds 2
shot after
sed -i '0,/gl_Position/s/gl_Position = \(.*\);/gl_Position = \1/' "$work/content/shaders/quad.vert"
until_true grep -q 'quad.vert:' "$work/err"
xdotool key --window "$window" Escape
wait "$preview_pid" || true
preview_pid=

panel before
panel after
# The terminal beside the window, with the temporary folder's name taken out.
grep -v '^CRITICAL' "$work/err" | sed "s|$work/||g" >"$work/log.txt"
convert -size 968x70 xc:black -fill '#c8e6c8' -font DejaVu-Sans-Mono -pointsize 12 \
  -annotate +10+20 "$(cat "$work/log.txt")" "$work/log.png"
convert -background '#111111' \( "$work/before-panel.png" "$work/after-panel.png" +smush 8 \) \
  "$work/log.png" -smush 8 \
  -bordercolor "#111111" -border 4 -quality 88 "$root/docs/preview.jpg"
echo "wrote docs/preview.jpg"
