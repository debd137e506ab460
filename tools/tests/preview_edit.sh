#!/usr/bin/env bash
# quenzel-tool preview as a sync editor, on a virtual display, driven by
# xdotool on a copy of the small project beside this script (a flat colour:
# red 0.25 from a uniform, green 0.5 from the shader, blue from the track
# `blue`, keyed 0, 0.25, 0.5, 0.75, 1 at its five cues 5 s apart):
#   0. without a display the preview stops with one line, status 1;
#   1. started on a project that does not build, the window shows the error
#      on a plain background; the fix brings the scene, in the same run; a
#      broken shader then shows its error over the picture (the overlay's
#      region differs from the good frame, the title and standard error name
#      the file and line) and its fix takes the error away; a warning shows
#      in a strip of its own until a build without it;
#   2. sync editing at 7 s (cue 1): a coarse nudge, a ramp, a delete, an
#      added key, a typed value and a fine nudge each change exactly the key
#      line(s) they concern, and the picture follows; Ctrl+Z for each gives
#      the file back byte for byte; an edit on a file changed outside since the last
#      reload is refused and changes nothing;
#   3. P writes the frame, without the overlay, beside the source;
#   4. Page Up from the start of a 0.25 s cue goes to the cue before it;
#   5. without a timeline (no end, no cues) Page Down stays and Shift+Right
#      goes 5 s on.
# Usage: preview_edit.sh QUENZEL_TOOL (exits 77, skipped, without Xvfb), or
# preview_edit.sh --wine WIN_BUILD WINE64 for quenzel-tool.exe inside the
# Wine set-up of scripts/test_windows.sh (which has the display; step 0,
# which is about X, is left out there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
wine64=
if [[ $1 == --wine ]]; then
  tool=$(realpath "$2")/tools/quenzel-tool.exe
  wine64=$3
else
  tool=$(realpath "$1")
fi
source "$here/preview_harness.sh"

project=$work/project
source_file=$project/preview.qzp
shader=$project/shaders/flat.frag
cp -r "$here/preview_project" "$project"
# How the preview names the files in its messages: as given. Under Wine it
# is started in the project's folder on the source's bare name.
if [[ -n $wine64 ]]; then
  source_shown=preview.qzp shader_shown=shaders/flat.frag shot_shown=preview-7.000s.png
else
  source_shown=$source_file shader_shown=$shader shot_shown=$project/preview-7.000s.png
fi

if [[ -z $wine64 ]]; then
echo "== 0: no display"
for display in unset empty; do
  status=0
  if [[ $display == unset ]]; then
    env -u DISPLAY -u WAYLAND_DISPLAY "$tool" preview "$source_file" >"$work/out" 2>"$work/nodisplay" || status=$?
  else
    env -u WAYLAND_DISPLAY DISPLAY= "$tool" preview "$source_file" >"$work/out" 2>"$work/nodisplay" || status=$?
  fi
  [[ $status -eq 1 ]] || fail "without a display ($display) the preview exited $status, not 1"
  [[ $(cat "$work/nodisplay") == "preview: no display to open a window on (DISPLAY is not set)" ]] ||
    fail "without a display ($display) it said: $(cat "$work/nodisplay")"
done

open_display disk Xvfb xdotool import convert cmp diff
export SDL_DISKAUDIOFILE=$work/sound.raw
fi
window_name=preview.qzp

start_preview() {
  : >"$work/err"
  if [[ -n $wine64 ]]; then
    (cd "$project" && exec "$wine64" "$tool" preview preview.qzp --size 480x360 "$@") \
      >"$work/out" 2>>"$work/err" &
  else
    "$tool" preview "$source_file" --size 480x360 "$@" >"$work/out" 2>>"$work/err" &
  fi
  preview_pid=$!
  wait_for "window" find_window
}
# The colour at a point that neither the panel (top left) nor the error
# (bottom) covers, or at X Y.
colour_at() {
  shot "$work/shot.png"
  convert "$work/shot.png" -crop "1x1+${1:-440}+${2:-260}" +repage -depth 8 \
    -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:
}
free_colour_is() { [[ $(colour_at) == "$1" ]]; }
# The bottom strip where the error shows, as one mean colour.
strip() {
  shot "$work/strip.png"
  convert "$work/strip.png" -gravity south -crop 480x30+0+0 +repage -scale 1x1\! -depth 8 \
    -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:
}
strip_is() { [[ $(strip) == "$1" ]]; }
strip_is_not() { [[ $(strip) != "$1" ]]; }

echo "== 1: errors in the window"
sed -i 's/^  quad$/  quadd/' "$source_file"
start_preview --at 7 --paused
wait_for "the title naming the source's error" title_has "does not build  |  $source_shown:16: unknown statement or op 'quadd'"
said "preview.qzp does not build; waiting for a save that mends it" || fail "no word that it waits"
# The title may change before the window's first frame is on the screen: the
# picture is looked at until the error box stands over the background.
error_over_plain() { plain=$(colour_at); strip_is_not "$plain"; }
wait_for "the error over the plain background" error_over_plain
[[ $plain != "64,128,64" ]] || fail "the scene shows although nothing built"
sed -i 's/^  quadd$/  quad/' "$source_file"
wait_for "the first build after the fix" has_builds 1
wait_for "the scene after the fix" free_colour_is "64,128,64"
good_strip=$(strip)
[[ $good_strip == "64,128,64" ]] || fail "the bottom strip is $good_strip after a good build"
wait_for "the title after the fix" title_has "7.000 s  row 840  cue 1  "
sed -i 's/float green = 0.5;/float green = 0.5/' "$shader"
wait_for "the shader's error" said "shaders/flat.frag:8: error"
wait_for "the error over the picture" strip_is_not "$good_strip"
wait_for "the title naming the shader's line" title_has "|  $shader_shown:8: error"
free_colour_is "64,128,64" || fail "the picture changed after a broken shader"
sed -i 's/float green = 0.5$/float green = 1.0;/' "$shader"
wait_for "a build after the shader's fix" has_builds 2
wait_for "the fixed shader's picture" free_colour_is "64,255,64"
wait_for "the error gone" strip_is "64,255,64"
title_lacks() { [[ $(title) != *"$1"* ]]; }
wait_for "the title without the error" title_lacks "|"
# A warning stands in a strip of its own where an error would, and goes
# when a build has none (its op reads 0: no red).
sed -i 's/^  uniform_float red = 0.25$/  uniform_float red = TIME * 2/' "$source_file"
wait_for "a build with a warning" has_builds 3
said "$source_shown:14: warning: '*' of a float and an int gives no value" ||
  fail "the warning was not said"
wait_for "the warning's picture" free_colour_is "0,255,64"
wait_for "the warning over the picture" strip_is_not "0,255,64"
sed -i 's/^  uniform_float red = TIME \* 2$/  uniform_float red = 0.25/' "$source_file"
wait_for "a build without the warning" has_builds 4
wait_for "the warning gone" strip_is "64,255,64"
stop_preview

echo "== 2: sync editing"
cp -p "$source_file" "$work/original.qzp"
start_preview --at 7 --paused
wait_for "the first build" has_builds 1
wait_for "the picture at 7 s" free_colour_is "64,255,64"
edits=0
# Presses the keys, waits for the edit's message and its reload, then checks
# that the source differs from before in exactly the lines given (diff's
# normal form) and that the picture has the colour given.
edit_step() {
  local keys=$1 message=$2 lines=$3 picture=$4
  cp "$source_file" "$work/before.qzp"
  local builds_before
  builds_before=$(builds)
  # shellcheck disable=SC2086  # the keys are separate words on purpose
  press $keys
  wait_for "'$message'" said "preview: $message"
  wait_for "the reload after '$message'" has_builds $((builds_before + 1))
  diff "$work/before.qzp" "$source_file" >"$work/diff" || true
  [[ $(cat "$work/diff") == "$lines" ]] ||
    fail "after '$message' the source changed in: $(cat "$work/diff"), not: $lines"
  wait_for "the picture after '$message'" free_colour_is "$picture"
  edits=$((edits + 1))
}
press Down
edit_step shift+equal "blue cue 1 = 0.35" $'22c22\n< key blue cue 1 = 0.25\n---\n> key blue cue 1 = 0.35' \
  "64,255,89"
# Ramping from 0.35 at 5 s to 0.5 at 10 s: 0.41 at 7 s.
edit_step asciitilde "blue cue 1 ramps" $'22c22\n< key blue cue 1 = 0.35\n---\n> key blue cue 1 = 0.35 ~' \
  "64,255,105"
# Without a key at cue 1, cue 0's 0 holds.
edit_step Delete "blue cue 1 deleted" $'22d21\n< key blue cue 1 = 0.35 ~' "64,255,0"
edit_step Insert "blue cue 1 added = 0" $'21a22\n> key blue cue 1 = 0' "64,255,0"
edit_step "Return 0 period 7 7 BackSpace 5 Return" "blue cue 1 = 0.75" \
  $'22c22\n< key blue cue 1 = 0\n---\n> key blue cue 1 = 0.75' "64,255,191"
edit_step minus "blue cue 1 = 0.74" $'22c22\n< key blue cue 1 = 0.75\n---\n> key blue cue 1 = 0.74' \
  "64,255,189"
# The edits undone, in turn: the file as it was, byte for byte.
for ((i = edits - 1; i >= 0; --i)); do
  press ctrl+z
  wait_for "undo $((edits - i))" said "preview: undone ($i more to undo)"
done
cmp "$work/original.qzp" "$source_file" || fail "undo did not give the file back byte for byte"
wait_for "the picture as it was" free_colour_is "64,255,64"
press ctrl+z
wait_for "the word that nothing is left to undo" said "preview: no edit of the preview's to undo"
# A change from outside that the preview has not reloaded (the same size
# and time, so the watch does not see it): the edit is refused.
cp -p "$source_file" "$work/stamp"
builds_before=$(builds)
sed -i 's/^# Four cues of 5 s/# Four cues of 5 S/' "$source_file"
touch -r "$work/stamp" "$source_file"
cp "$source_file" "$work/outside.qzp"
press shift+equal
wait_for "the refusal" said "preview: preview.qzp changed on disk since the last reload; nothing was changed"
cmp "$work/outside.qzp" "$source_file" || fail "a refused edit changed the file"
[[ $(builds) -eq $builds_before ]] || fail "the outside change was reloaded before the edit"

echo "== 3: screenshot"
press p
wait_for "the screenshot's name" said "preview: screenshot $shot_shown"
[[ $(convert "$project/preview-7.000s.png" -format '%wx%h' info:) == 480x360 ]] ||
  fail "the screenshot is not the window's size"
# Where the window shows the panel, the screenshot has the picture.
[[ $(convert "$project/preview-7.000s.png" -crop 1x1+5+5 +repage -depth 8 \
  -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:) == "64,255,64" ]] ||
  fail "the screenshot is not the picture alone"
stop_preview

echo "== 4: Page Up from a short cue"
cp "$work/original.qzp" "$source_file"
sed -i 's/^durations 5 5 5 5$/durations 1 0.25 1 0.3 1/' "$source_file"
start_preview --paused
wait_for "the first build" has_builds 1
press Next
wait_for "the next cue" title_has "1.000 s  row 120  cue 1"
press Next
wait_for "the short cue" title_has "1.250 s  row 150  cue 2"
press Prior
wait_for "the cue before the short one" title_has "1.000 s  row 120  cue 1"
stop_preview

echo "== 5: no timeline"
cp "$work/original.qzp" "$source_file"
sed -i '/^durations /d; /^key /d' "$source_file"
start_preview --at 5 --paused
wait_for "the first build" has_builds 1
wait_for "the title at 5 s" title_has "5.000 s  row 600  cue 0"
press Next
press shift+Right
wait_for "the title 5 s on" title_has "10.000 s  row 1200  cue 0"
stop_preview

echo PASS
