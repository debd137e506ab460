#!/usr/bin/env bash
# quenzel-tool.exe preview under Wine, in its Win32 window with WGL and WASAPI:
#   1. the show's source at --at 10, paused, in a small window: the window is
#      titled with the file's name and the time, and shows the scene (the
#      picture is kept as build-win/preview_t10.png); Space plays, and the
#      sound server then hears the music;
#   2. the small project beside this script (a flat colour: red from a
#      uniform, green from the shader, blue from a track that steps up every
#      5 s cue): Page Down, Shift+Right, the wheel and Home move the title's
#      time and the picture; the picture fills the window when it is
#      resized; a uniform's edit reloads; a broken shader keeps the picture
#      and prints FILE:LINE; its fix reloads, and so does R;
#   each run ends on Escape with status 0 and every GL object deleted.
# Usage: preview_windows.sh WIN_BUILD WINE64
# Runs inside the Wine set-up of scripts/test_windows.sh: WINEPREFIX, a
# running wineserver, DISPLAY and a PulseAudio default sink are in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail_prefix="preview under Wine: "
source "$here/preview_harness.sh"
use_wine_build "$1" "$2"
source "$here/../../scripts/e2e_checks.sh"
# The wheel, which Wine takes only from the pointer, over the window.
wheel_up() {
  xdotool mousemove --window "$window" 8 8 click 4 2>/dev/null || fail "the window took no wheel"
}

# Escape, and every GL object deleted at the end.
stop_and_count() {
  stop_preview
  grep -q 'GL objects created \([0-9]*\), deleted \1$' "$work/err" ||
    fail "not every GL object was deleted at the end: $(tail -n1 "$work/err")"
}

# The scene has many colours; a black or flat window has one.
shows_scene() {
  shot "$work/scene.png"
  region_has_scene "$work/scene.png" "$(convert "$work/scene.png" -format '%wx%h+0+0' info:)"
}

echo "== 1: the show's source at 10 s"
start_wine_preview "$here/../../content/quenzel.qzp" --size 160x90 --at 10 --paused
wait_for "the title at 10 s" title_has "10.000 s  row "
title_has paused || fail "the title does not say paused: $(title)"
wait_for "the scene" shows_scene
cp "$work/scene.png" "$win/preview_t10.png"
# Playing, the null sink's monitor carries the music (paused, it is silent).
parec --device="$(pactl get-default-sink).monitor" --format=float32le --rate=44100 --channels=2 \
  --raw >"$work/sound.raw" 2>/dev/null &
parec_pid=$!
press space
wait_for "the title playing" title_has "fps  "
heard() {
  python3 - "$work/sound.raw" <<'PY'
import array, sys
# The last half second that the monitor recorded.
samples = array.array("f", open(sys.argv[1], "rb").read()[-44100 * 8 // 2:])
sys.exit(0 if len(samples) >= 44100 and max(map(abs, samples)) > 0.01 else 1)
PY
}
wait_for "the music at the sink" heard
kill "$parec_pid"
parec_pid=
press space
wait_for "the title paused again" title_has paused
stop_and_count

echo "== 2: transport and reload on the small project"
cp -r "$here/preview_project" "$work/project"
start_wine_preview "$work/project/preview.qzp" --size 96x64 --at 7 --paused
wait_for "the title at 7 s" title_has "7.000 s  row 840  cue 1"
wait_for "the picture at 7 s" colour_is "64,128,64"
# Resized, the frame fills the new client area.
xdotool windowsize "$window" 240 160
fills() {
  shot "$work/big.png"
  [[ $(convert "$work/big.png" -format '%wx%h %k' info:) == "240x160 1" ]] && colour_is "$1"
}
wait_for "the picture over the resized window" fills "64,128,64"
press Next
wait_for "the title at the next cue" title_has "10.000 s  row 1200  cue 2"
wait_for "the picture at the next cue" colour_is "64,128,128"
press shift+Right
wait_for "the title 5 s on" title_has "15.000 s  row 1800  cue 3"
wheel_up
wait_for "the title a notch on" title_has "15.100 s  row 1812  cue 3"
press Home
wait_for "the title at 0" title_has "0.000 s  row 0  cue 0"
wait_for "the picture at 0" colour_is "64,128,0"
sed -i 's/uniform_float red = 0.25/uniform_float red = 1.0/' "$work/project/preview.qzp"
wait_for "a second build after the uniform's edit" has_builds 2
wait_for "the picture with red 1.0" colour_is "255,128,0"
sed -i 's/float green = 0.5;/float green = 0.5/' "$work/project/shaders/flat.frag"
wait_for "the shader's error" said "shaders/flat.frag:8: error"
colour_is "255,128,0" || fail "the picture changed after a broken shader"
sed -i 's/float green = 0.5$/float green = 0.0;/' "$work/project/shaders/flat.frag"
wait_for "a build after the shader's fix" has_builds 3
wait_for "the picture with green 0.0" colour_is "255,0,0"
press r
wait_for "a build on R" has_builds 4
title_has "0.000 s" || fail "the show time moved across the reloads: $(title)"
stop_and_count

echo "quenzel-tool.exe preview: PASS"
