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
win=$(realpath "$1")
wine64=$2
exe=$win/tools/quenzel-tool.exe
[[ -f "$exe" ]] || { echo "FAIL: no $exe"; exit 1; }

work=$(mktemp -d)
preview_pid=
parec_pid=
cleanup() {
  [[ -n "$parec_pid" ]] && kill "$parec_pid" 2>/dev/null || true
  [[ -n "$preview_pid" ]] && kill "$preview_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: preview under Wine: $*" >&2; [[ -f "$work/err" ]] && sed 's/^/  preview: /' "$work/err" >&2; exit 1; }

# Waits (up to a minute, for a busy machine) until the command succeeds.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$preview_pid" 2>/dev/null || fail "the preview ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what within a minute"
}

window=
name=
find_window() { window=$(xdotool search --name "^${name//./\\.}  " 2>/dev/null | head -n1) && [[ -n $window ]]; }
title() { xdotool getwindowname "$window"; }
title_has() { [[ $(title) == *"$1"* ]]; }
builds() { grep -c '^preview: build ' "$work/err" || true; }
has_builds() { [[ $(builds) -ge $1 ]]; }
said() { grep -qF -- "$1" "$work/err"; }
# Keys go to the window itself (without a window manager nothing has the
# focus); the wheel, which Wine takes only from the pointer, over it.
press() { xdotool key --window "$window" "$@" 2>/dev/null || fail "the window took no keys ($*)"; }
wheel_up() {
  xdotool mousemove --window "$window" 8 8 click 4 2>/dev/null || fail "the window took no wheel"
}

start_preview() {
  local file=$1
  shift
  name=$(basename "$file")
  : >"$work/err"
  (cd "$(dirname "$file")" && exec "$wine64" "$exe" preview "$name" "$@") >"$work/out" 2>"$work/err" &
  preview_pid=$!
  wait_for "window" find_window
  wait_for "first build" has_builds 1
}

stop_preview() {
  press Escape
  local status=0
  wait "$preview_pid" || status=$?
  preview_pid=
  [[ $status -eq 0 ]] || fail "the preview exited with $status after Escape"
  grep -q 'GL objects created \([0-9]*\), deleted \1$' "$work/err" ||
    fail "not every GL object was deleted at the end: $(tail -n1 "$work/err")"
}

shot() { import -window "$window" "$1"; }
# The colour in the middle of the window, as "R,G,B".
colour() {
  shot "$work/shot.png"
  convert "$work/shot.png" -gravity center -crop 1x1+0+0 +repage -depth 8 \
    -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
colour_is() { [[ $(colour) == "$1" ]]; }
# The scene has many colours; a black or flat window has one.
shows_scene() {
  shot "$work/scene.png"
  local colours deviation
  colours=$(convert "$work/scene.png" -format '%k' info:)
  deviation=$(convert "$work/scene.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  python3 -c "import sys; sys.exit(0 if int(sys.argv[1]) >= 64 and float(sys.argv[2]) > 0.02 else 1)" \
    "$colours" "$deviation"
}

echo "== 1: the show's source at 10 s"
start_preview "$here/../../content/quenzel.qzp" --size 160x90 --at 10 --paused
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
stop_preview

echo "== 2: transport and reload on the small project"
cp -r "$here/preview_project" "$work/project"
start_preview "$work/project/preview.qzp" --size 96x64 --at 7 --paused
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
stop_preview

echo "quenzel-tool.exe preview: PASS"
