#!/usr/bin/env bash
# An exported program plays as the show does: the example project exported
# for Linux runs on a virtual 1920x1080 display with SDL's disk audio
# driver, fills the screen, ends by itself after its last cue, and what the
# disk driver played is `quenzel-tool audio` of the project sample for
# sample; its picture at two moments is one that `quenzel-tool capture` of
# the project draws near those moments; a second run ends at once on Escape.
# With --wine, the project exported for Windows runs under Wine on the
# display of the caller (scripts/test_windows.sh), whose sound check is
# scripts/e2e_show_windows.sh: here its picture and its ends.
# Usage: export_program.sh QUENZEL_TOOL [PROJECT] [--wine WINE64]. Exits 77
# without Xvfb.
set -euo pipefail
tool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
project=$(realpath "${2:-$here/../../examples/rings/rings.qzp}")
wine64=
[[ "${3:-}" == --wine ]] && wine64=$4
for program in Xvfb xdotool xwd convert compare python3; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
source "$here/../../scripts/e2e_checks.sh"
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  stop_virtual_display
  [[ -n "${KEEP_EXPORT:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

program=("$work/program")
[[ -z "$wine64" ]] || program=("$wine64" "$work/program.exe")
"$tool" export "$project" -o "${program[-1]}" >"$work/export.out" 2>"$work/export.err" ||
  fail "export: $(cat "$work/export.err")"
if [[ -z "$wine64" ]]; then
  show_display "$work" 1920x1080
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/run1.raw"
fi
length=$(show_length "$tool" "$project")

# moment_shot NAME SECONDS PID START: the screen at about SECONDS after START,
# as WORK/NAME.png, and the time it was taken at in WORK/NAME.time.
moment_shot() {
  local name=$1 at=$2 pid=$3 start=$4
  while python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" \
    "$(seconds_since "$start")" "$at"; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || fail "the program ended before $at s"
  take_shot "$work/$name.png" "$work" || fail "no screenshot at $at s"
  seconds_since "$start" >"$work/$name.time"
}

echo "== run 1: the whole program"
start=$(now)
"${program[@]}" >"$work/run1.out" 2>"$work/run1.err" &
pid=$!
moment_shot early 4 "$pid" "$start"
moment_shot late 8 "$pid" "$start"
status=0
wait "$pid" || status=$?
elapsed=$(seconds_since "$start")
ended_by_itself "the program" it "$work/run1.err"
shot_is_more_than_backdrop "$work/late.png" || fail "the screen at 8 s is not the scene all over"

# The picture: the show time of a shot lies somewhat before the moment it
# was taken (start-up, and the frame on the screen was begun earlier), so
# it is held to the project's frames over the four seconds before.
for name in early late; do
  taken=$(cat "$work/$name.time")
  from=$(python3 -c "import sys; print(max(float(sys.argv[1]) - 4, 0))" "$taken")
  to=$(python3 -c "import sys; print(float(sys.argv[1]) + 0.2)" "$taken")
  "$tool" capture "$project" --fps 10 --size 160x90 --from "$from" --to "$to" -o "$work/$name" \
    >/dev/null 2>&1 || fail "capture of $from to $to s failed"
  convert "$work/$name.png" -resize 160x90! "$work/$name-small.png"
  best=9
  worst=0
  for frame in "$work/$name"/frame_*.png; do
    error=$( (compare -metric RMSE "$work/$name-small.png" "$frame" null: 2>&1 || true) | sed -E "s/.*\\((.*)\\)/\\1/")
    best=$(python3 -c "import sys; print(min(float(sys.argv[1]), float(sys.argv[2])))" "$best" "$error")
    worst=$(python3 -c "import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))" "$worst" "$error")
  done
  echo "picture at $taken s: the nearest frame of the project differs by $best (RMSE), the farthest by $worst"
  # A frame of another moment differs by 0.1 or more; the driver's and the
  # screen's rounding, and Wine's image decoder, by up to about 0.05.
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 0.07 else 1)" "$best" ||
    fail "the picture at $taken s is no frame of the project near that time"
done

# The disk file against the tool's rendering of the project's stream.
[[ -z "$wine64" ]] && "$tool" audio "$project" --seconds "$(python3 -c "import sys; print(int(float(sys.argv[1])) + 3)" "$elapsed")" \
  -o "$work/reference.wav"
[[ -z "$wine64" ]] && same_disk_audio "$work/run1.raw" "$work/reference.wav" \
  "$(python3 -c "import sys; print(float(sys.argv[1]) - 1)" "$length")" \
  "quenzel-tool audio of the project" no

escape_run "$work" "$length" "${program[@]}"
echo "PASS"
