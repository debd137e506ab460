#!/usr/bin/env bash
# The example project of the maker's guide (examples/rings), as the guide
# uses it:
#   render: it packs with nothing said on standard error, a small frame in
#     the middle of the show is neither black nor one flat colour, and a
#     short capture writes its frames and sound track;
#   preview: the preview opens it on a virtual display, builds it, shows
#     the scene (a screenshot that is not flat) and closes on Escape.
# Usage: example_project.sh QUENZEL_TOOL render|preview. The preview exits
# 77 (skipped) without Xvfb.
set -euo pipefail

tool=$(realpath "$1")
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
example=$(cd "$here/../../examples/rings" && pwd)
work=$(mktemp -d)
xvfb_pid=
preview_pid=
source "$here/../../scripts/virtual_display.sh"
cleanup() {
  stop_virtual_display
  [[ -n "${KEEP_EXAMPLE:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$work/err" ]] && sed 's/^/  preview: /' "$work/err" >&2; exit 1; }

# The mean and the spread of a picture's pixels, 0 to 1.
brightness() { convert "$1" -colorspace gray -format '%[fx:mean] %[fx:standard_deviation]' info:; }
lit() {
  read -r mean spread < <(brightness "$1")
  echo "$2: mean $mean, spread $spread"
  python3 -c "import sys; sys.exit(0 if $mean > 0.08 and $spread > 0.03 else 1)"
}

if [[ $mode == render ]]; then
  cp -r "$example" "$work/rings"
  "$tool" pack "$work/rings/rings.qzp" -o "$work/rings.blob" >"$work/out" 2>"$work/pack_err" ||
    fail "pack: $(cat "$work/pack_err")"
  [[ ! -s "$work/pack_err" ]] || fail "pack said: $(cat "$work/pack_err")"
  "$tool" render "$work/rings.blob" --time 6 --size 160x90 -o "$work/rings.png" >/dev/null
  lit "$work/rings.png" "render at 6 s" || fail "the frame at 6 s is black or flat"
  "$tool" capture "$work/rings.blob" --fps 4 --size 64x36 --from 5 --to 6 -o "$work/frames" \
    >/dev/null 2>&1 || fail "capture failed"
  [[ -f "$work/frames/frame_000003.png" && -f "$work/frames/quenzel.wav" ]] ||
    fail "capture wrote $(ls "$work/frames")"
  echo PASS
  exit 0
fi

for program in Xvfb xdotool import convert; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
start_virtual_display "$work" 640x480 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
window_name=rings.qzp
source "$here/preview_window_checks.sh"
cp -r "$example" "$work/rings"
"$tool" preview "$work/rings/rings.qzp" --size 160x90 --at 6 --paused >"$work/out" 2>"$work/err" &
preview_pid=$!
wait_for "the window" find_window
wait_for "the first build" has_builds 1
wait_for "the title at 6 s" title_has "6.000 s"
shot "$work/shot.png"
lit "$work/shot.png" "preview at 6 s" || fail "the preview's picture is black or flat"
stop_preview
echo PASS
