#!/usr/bin/env bash
# The example project of the maker's guide (examples/rings), as the guide
# uses it:
#   render: it packs with nothing said on standard error, a small frame in
#     the middle of the show is neither black nor one flat colour, and a
#     short capture writes its frames and sound track; the guide's own
#     ten-minute project, taken from the guide's text, packs and renders
#     after its steps 2 and 5;
#   preview: the preview opens it on a virtual display, builds it, shows
#     the scene (a screenshot that is not flat) and closes on Escape.
# Usage: example_project.sh QUENZEL_TOOL render|preview. The preview exits
# 77 (skipped) without Xvfb.
set -euo pipefail

tool=$(realpath "$1")
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
example=$(cd "$here/../../examples/rings" && pwd)
keep_variable=KEEP_EXAMPLE
source "$here/preview_harness.sh"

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
  # Its sound track is the project's own tune, as `audio` of the project plays it from 5 s.
  "$tool" audio "$work/rings.blob" --from 5 --seconds 1 -o "$work/tune.wav" >/dev/null
  cmp -s "$work/frames/quenzel.wav" "$work/tune.wav" ||
    fail "capture's sound track is not the project's tune"
  "$tool" audio --from 5 --seconds 1 -o "$work/show.wav" >/dev/null
  ! cmp -s "$work/tune.wav" "$work/show.wav" || fail "the project's tune is the show's"
  # The guide's files, as the guide shows them: step 2's project, and
  # step 5's with the post pass in place of its Main.
  mkdir -p "$work/myshow/shaders"
  python3 - "$here/../../docs/making-a-project.md" "$work/myshow" <<'PY'
import re, sys
doc, out = open(sys.argv[1]).read(), sys.argv[2]
def block(after):
    return re.search(re.escape(after) + r"\n\n```(?:glsl)?\n(.*?)```", doc, re.S).group(1)
first = block("`first.qzp`:")
for name in ("quad.vert", "first.frag"):
    open(f"{out}/shaders/{name}", "w").write(block(f"`shaders/{name}`:"))
open(f"{out}/shaders/post.frag", "w").write(block("this `shaders/post.frag`:"))
open(f"{out}/first.qzp", "w").write(first)
start = first.index("label Main")
end = first.index("leave\n", start) + len("leave\n")
second = first[:start] + block("replace `Main` with:") + first[end:]
post_file = re.search(r"add `(file post_frag [^`]*)`", doc).group(1)
open(f"{out}/second.qzp", "w").write(second.replace("\nenter\n", "\n" + post_file + "\n\nenter\n", 1))
PY
  for step in first second; do
    "$tool" pack "$work/myshow/$step.qzp" -o "$work/$step.blob" >/dev/null 2>"$work/pack_err" ||
      fail "the guide's $step.qzp: $(cat "$work/pack_err")"
    [[ ! -s "$work/pack_err" ]] || fail "the guide's $step.qzp: $(cat "$work/pack_err")"
    "$tool" render "$work/$step.blob" --time 4 --size 64x36 -o "$work/$step.png" >/dev/null
    lit "$work/$step.png" "the guide's $step.qzp at 4 s" || fail "the guide's $step.qzp is black"
  done
  echo PASS
  exit 0
fi

open_display dummy Xvfb xdotool import convert
window_name=rings.qzp
cp -r "$example" "$work/rings"
"$tool" preview "$work/rings/rings.qzp" --size 160x90 --at 6 --paused >"$work/out" 2>"$work/err" &
preview_pid=$!
wait_for "the window" find_window
wait_for "the first build" has_builds 1
wait_for "the title at 6 s" title_has "6.000 s"
# The title may change before the frame of its build reaches the screen, so
# the picture is looked at until it shows (a busy machine draws late).
lit_shot() { shot "$work/shot.png" && lit "$work/shot.png" "preview at 6 s" >/dev/null; }
wait_for "a lit picture at 6 s" lit_shot
lit "$work/shot.png" "preview at 6 s" || fail "the preview's picture is black or flat"
stop_preview
echo PASS
