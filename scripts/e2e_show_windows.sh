#!/usr/bin/env bash
# quenzel.exe end to end under Wine, on the X display and the PulseAudio
# server that the caller (scripts/test_windows.sh) runs, whose default sink
# is a null sink:
#   1. it plays the whole show and exits with status 0 by itself once the
#      show's 33 s are over; its standard output holds
#      "texture_loadFromMemoryPNG" and no decoder error; a screenshot during
#      the show shows the scene over the whole screen; the sound recorded from
#      the sink's monitor is the tune: after aligning its start, every second
#      (short gaps aside) correlates with `quenzel-tool audio` at 0.95 or
#      more, and it lasts as long as the show;
#   2. a second run ends at once, with status 0, on an Escape key;
#   3. without a sound server it stops with status 1 and "no output device
#      available";
#   4. without WindowsCodecs.dll it still starts, its decoder says why the
#      image is missing, and it ends on Escape.
# Usage: e2e_show_windows.sh QUENZEL_EXE QUENZEL_TOOL WINE64 [PROJECT]: with
# PROJECT, QUENZEL_EXE is that project exported, held to its own length and
# its own tune.
set -euo pipefail

quenzel=$(realpath "$1")
tool=$(realpath "$2")
wine64=$3
project=()
[[ -n "${4:-}" ]] && project=("$(realpath "$4")")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_checks.sh"
# The sound check needs numpy; Debian's python3 has it where another
# python3 on PATH may not.
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import numpy' 2>/dev/null; then python=$candidate; break; fi
done
[[ -n "$python" ]] || { echo "skipped: python3-numpy is not installed"; exit 77; }

work=$(mktemp -d)
recorder_pid=
keeper_pid=
cleanup() {
  [[ -n "$recorder_pid" ]] && kill "$recorder_pid" 2>/dev/null || true
  [[ -n "$keeper_pid" ]] && kill "$keeper_pid" 2>/dev/null || true
  [[ -n "${KEEP_E2E:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The software renderer takes at most half the cores: on a small machine the
# picture would otherwise starve Wine's and the sound server's audio threads,
# and the sound check would judge the machine rather than the program.
export LP_NUM_THREADS=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))

sink=$(pactl get-default-sink)
length=$(show_length "$tool" "${project[@]}")

echo "== run 1: the whole show, recorded from $sink.monitor"
# Exact zeros keep the sink running, so its monitor delivers from before the
# show's first sample instead of joining once the show's stream wakes it up.
pacat --playback --device="$sink" --format=float32le --rate=44100 --channels=2 --raw \
  </dev/zero 2>/dev/null &
keeper_pid=$!
parec --device="$sink.monitor" --format=float32le --rate=44100 --channels=2 --raw \
  >"$work/run1.raw" 2>"$work/parec.log" &
recorder_pid=$!
sleep 0.5
play_whole_show "$work" "$wine64" "$quenzel"
sleep 0.5
kill "$recorder_pid" "$keeper_pid" 2>/dev/null || true
wait "$recorder_pid" "$keeper_pid" 2>/dev/null || true
recorder_pid=
keeper_pid=
ended_by_itself quenzel.exe "the show" "$work/run1.err"
[[ $shown == yes ]] || fail "no screenshot during the show showed the scene over the whole screen"
grep -qx 'texture_loadFromMemoryPNG' <(tr -d '\r' <"$work/run1.out") ||
  fail "standard output lacks texture_loadFromMemoryPNG: $(cat "$work/run1.out")"
if tr -d '\r' <"$work/run1.out" |
  grep -E '^(loadFromMemoryPNG:|E_NOINTERFACE|E_POINTER|CLASS_E_NOAGGREGATION|REGDB_E_CLASSNOTREG|CO_E_NOTINITIALIZED)'; then
  fail "the PNG decoder reported an error"
fi

seconds=$(python3 -c "import sys; print(int(float(sys.argv[1])) + 4)" "$elapsed")
"$tool" audio "${project[@]}" --seconds "$seconds" -o "$work/reference.wav"
"$python" "$here/compare_recording.py" "$work/run1.raw" "$work/reference.wav" "$length" "$elapsed"

echo "== run 2: ended by Escape"
start=$(now)
"$wine64" "$quenzel" >"$work/run2.out" 2>"$work/run2.err" &
pid=$!
end_with_escape "$pid" "$start" "$length" "$work/run2.err"

echo "== run 3: no sound server"
status=0
PULSE_SERVER="unix:$work/no-server" timeout 60 "$wine64" "$quenzel" >"$work/run3.out" \
  2>"$work/run3.err" || status=$?
echo "run 3 ended with status $status: $(tr -d '\r' <"$work/run3.err" | tail -n1)"
[[ $status -eq 1 ]] || fail "without a sound device quenzel.exe exited with $status"
grep -qx 'no output device available' <(tr -d '\r' <"$work/run3.err") ||
  fail "without a sound device the message was: $(cat "$work/run3.err")"

echo "== run 4: without WindowsCodecs.dll"
# The imaging component is looked up at run time: without it the show still
# starts, says why its image is missing, and ends on Escape.
start=$(now)
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}windowscodecs=d" "$wine64" "$quenzel" \
  >"$work/run4.out" 2>"$work/run4.err" &
pid=$!
end_with_escape "$pid" "$start" "$length" "$work/run4.err"
grep -q '^loadFromMemoryPNG: ' <(tr -d '\r' <"$work/run4.out") ||
  fail "without WindowsCodecs.dll the decoder said nothing: $(cat "$work/run4.out")"
echo "PASS"
