#!/usr/bin/env bash
# quenzel-tool preview when the project's op program stops while it plays,
# on a virtual display, on a copy of the small project beside this script:
# a `set_int` divides by one less than a track that steps to 1 at 5 s
# (cue 1), arithmetic that the pack's checks do not follow. Playing
# from 4.5 s, the frame at 5 s stops: the preview lives on, paused at that
# time, the window and the title show the fault at its line, the panel's
# undo history survives; a save that mends the track plays again. Then a
# feedback project, paused, holds its picture still through redraws, and a
# reload carries its framebuffers' trails into the new build; and on ALSA
# without a device the sound library keeps its lines to itself.
# Usage: preview_fault.sh QUENZEL_TOOL (exits 77, skipped, without Xvfb).
set -euo pipefail

tool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/preview_harness.sh"

project=$work/project
source_file=$project/preview.qzp
cp -r "$here/preview_project" "$project"
sed -i 's|^  quad$|  set_int k = 2 / (syncInt(div) - 1)\n  quad|' "$source_file"
printf '%s\n' "key div cue 0 = int 2" "key div cue 1 = int 1" "key div cue 4 = int 2" >>"$source_file"
line=$(grep -n '^  set_int k' "$source_file" | cut -d: -f1)

open_display disk Xvfb xdotool import convert
export SDL_DISKAUDIOFILE=$work/sound.raw
window_name=preview.qzp
"$tool" preview "$source_file" --size 160x120 --at 4 >"$work/out" 2>"$work/err" &
preview_pid=$!
wait_for "window" find_window
wait_for "the first build" has_builds 1

echo "== the fault while playing"
fault="$source_file:$line: set_int 'k', track 'div' at 5"
wait_for "the placed fault" said "$fault"
grep -F "$fault" "$work/err" | grep -q ": attempt to divide by zero$" ||
  fail "the fault's line does not end with the system's message: $(grep -F "$fault" "$work/err")"
wait_for "the word that playing stops" said "playing stops"
kill -0 "$preview_pid" || fail "the preview ended with the fault"
wait_for "the title naming the fault" title_has "|  $fault"
title_has "paused" || fail "the title does not say paused: $(title)"
# The time stays where the fault stopped it.
stopped=$(title | sed -n 's/^preview\.qzp  \([0-9.]*\) s .*/\1/p')
python3 -c "import sys; sys.exit(0 if 5.0 <= $stopped < 5.1 else 1)" ||
  fail "the fault stopped the time at $stopped s, not at 5 s"
sleep 1
title_has "$stopped s" || fail "the time moved on after the fault: $(title)"
# The window shows the error over a plain background: the strip is not the
# background's colour.
shot "$work/shot.png"
top=$(convert "$work/shot.png" -crop 1x1+80+10 +repage -depth 8 -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:)
bottom=$(convert "$work/shot.png" -gravity south -crop 160x12+0+0 +repage -scale 1x1\! -depth 8 \
  -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:)
[[ $top != "$bottom" ]] || fail "no error strip in the window ($top everywhere)"

echo "== an edit, undone: the undo history lives"
press Down
press shift+equal
wait_for "the panel's edit" said "preview: blue cue 1 = 0.35"
wait_for "the reload after the edit" has_builds 2
press ctrl+z
wait_for "the undo" said "preview: undone (0 more to undo)"
wait_for "the reload after the undo" has_builds 3

echo "== a save that mends it plays again"
builds_before=$(builds)
sed -i 's/^key div cue 1 = int 1$/key div cue 1 = int 3/' "$source_file"
wait_for "the build that mends it" has_builds $((builds_before + 1))
title_lacks() { [[ $(title) != *"$1"* ]]; }
wait_for "play again" title_lacks "paused"
wait_for "the fault gone from the title" title_lacks "|"
played_on() {
  local now
  now=$(title | sed -n 's/^preview\.qzp  \([0-9.]*\) s .*/\1/p')
  python3 -c "import sys; sys.exit(0 if $now > $stopped + 0.2 else 1)"
}
wait_for "the time moving on" played_on
stop_preview

echo "== paused, a feedback picture holds still; a reload keeps its framebuffers"
# The feedback project of the tools' tests: every frame adds a tenth of a
# colour to nine tenths of the last frame, so each frame that runs is
# brighter than the one before.
cp -r "$here/warm_project" "$work/warm"
window_name=warm.qzp
: >"$work/err"
"$tool" preview "$work/warm/warm.qzp" --size 160x120 --at 1 --paused >"$work/out" 2>"$work/err" &
preview_pid=$!
window=
wait_for "window" find_window
wait_for "the build" has_builds 1
# The green channel at a point the panel and the error strip leave free.
green() {
  shot "$work/shot.png"
  convert "$work/shot.png" -crop 1x1+120+60 +repage -depth 8 -format '%[fx:round(255*g)]' info:
}
lit() { [[ $(green) -gt 0 ]]; }
wait_for "the first frame" lit
first=$(green)
# Redraws while paused (the panel shown and hidden) run no frame.
for _ in 1 2 3 4; do press Tab; sleep 0.3; done
[[ $(green) -eq $first ]] || fail "paused, the picture moved from green $first to $(green)"
# A reload runs one frame of the new build on the old build's trails:
# brighter than the first, not the first again from empty framebuffers.
builds_before=$(builds)
sed -i 's/^# A feedback of two framebuffers/# A feedback of two framebuffers,/' "$work/warm/warm.qzp"
wait_for "the reload" has_builds $((builds_before + 1))
brighter() { [[ $(green) -gt $first ]]; }
wait_for "the trail carried into the new build" brighter
xdotool key --window "$window" Escape 2>/dev/null || true
wait "$preview_pid" || fail "the feedback preview exited with $?"
preview_pid=

echo "== ALSA without a sound device says nothing of its own"
# Where ALSA finds a device there is nothing to keep quiet; elsewhere its
# library printed nine lines of its own before the preview's "no sound".
window_name=preview.qzp
: >"$work/err"
SDL_AUDIODRIVER=alsa "$tool" preview "$source_file" --size 160x120 --paused >"$work/out" 2>"$work/err" &
preview_pid=$!
window=
wait_for "window" find_window
wait_for "the build" has_builds 1
# A paused window may be gone before xdotool has sent the key's release.
xdotool key --window "$window" Escape 2>/dev/null || true
wait "$preview_pid" || fail "the preview on ALSA exited with $?"
preview_pid=
! grep -q '^ALSA lib' "$work/err" || fail "the sound library spoke: $(grep '^ALSA lib' "$work/err")"
echo PASS
