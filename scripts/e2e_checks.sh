# Steps and checks shared by the end-to-end show tests (e2e_show.sh,
# e2e_show_windows.sh, asan_show.sh, tools/tests/export_program.sh);
# sourced, not run. The sourcing script defines fail MESSAGE.

source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"

# show_display WORK WIDTHxHEIGHT: a virtual display of our own for the show,
# with DISPLAY exported and xvfb_pid set for the caller's clean-up; the test
# fails when Xvfb does not start.
show_display() {
  start_virtual_display "$1" "$2" || fail "Xvfb did not start: $(cat "$1/xvfb.log")"
}

now() { date +%s.%N; }
seconds_since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$(now)"; }

# Colour statistics of a screenshot region: the backdrop alone is one flat
# colour, the scene has many.
region_has_scene() {
  local png=$1 crop=$2 colours deviation
  colours=$(convert "$png" -crop "$crop" +repage -format '%k' info:)
  deviation=$(convert "$png" -crop "$crop" +repage -colorspace gray \
    -format '%[fx:standard_deviation]' info:)
  echo "screenshot region $crop: $colours colours, grey deviation $deviation"
  python3 -c "import sys; sys.exit(0 if int(sys.argv[1]) >= 64 and float(sys.argv[2]) > 0.02 else 1)" \
    "$colours" "$deviation"
}

# The whole screen, and the region right of and above an 800x600 corner, must
# show the scene: else the show draws at the size it assumes before the
# window reports its own.
shot_is_more_than_backdrop() {
  region_has_scene "$1" 1920x1080+0+0 && region_has_scene "$1" 1120x480+800+0
}

# take_shot OUT.png SCRATCH_DIR: the whole X screen.
take_shot() {
  xwd -root -silent >"$2/shot.xwd" 2>/dev/null || return 1
  convert "xwd:$2/shot.xwd" "$1" 2>/dev/null
}

# watch_for_scene PID WORK: a screenshot every two seconds while PID runs,
# until one shows the scene over the whole screen (kept as WORK/shown.png);
# false when none did. The first frames can take seconds each under a
# software renderer.
watch_for_scene() {
  local pid=$1 work=$2
  sleep 6
  while kill -0 "$pid" 2>/dev/null; do
    if take_shot "$work/shot.png" "$work" && shot_is_more_than_backdrop "$work/shot.png"; then
      cp "$work/shot.png" "$work/shown.png"
      return 0
    fi
    sleep 2
  done
  return 1
}

# play_whole_show WORK COMMAND...: runs the show to its end, its output in
# WORK/run1.out and WORK/run1.err, watching for the scene meanwhile; sets
# `status`, `elapsed` (seconds from its start) and `shown` (yes or no).
play_whole_show() {
  local work=$1 start pid
  shift
  start=$(now)
  "$@" >"$work/run1.out" 2>"$work/run1.err" &
  pid=$!
  shown=no
  watch_for_scene "$pid" "$work" && shown=yes
  status=0
  wait "$pid" || status=$?
  elapsed=$(seconds_since "$start")
}

# end_with_escape PID START SHOW_SECONDS ERRORS: waits for the show's window,
# presses Escape and checks that the show PID (started at START, its standard
# error in the file ERRORS) then ends at once, with status 0: before the show
# could have ended by itself, which is SHOW_SECONDS after START at the
# earliest. A window that a busy machine opens too late for that to tell
# fails the check, unless the caller set escape_retry: the function then says
# so and returns 3 once the show has ended, for the caller to run it again.
end_with_escape() {
  local pid=$1 start=$2 length=$3 errors=$4 window= opened pressed status=0
  for _ in $(seq 300); do
    window=$(xdotool search --name '^quenzel$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$window" ]] || fail "the show's window did not appear"
  opened=$(seconds_since "$start")
  sleep 1
  xdotool key Escape
  pressed=$(now)
  # The frame in which Escape arrives is still drawn, and a software renderer
  # takes seconds for a 1920x1080 frame.
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the show did not end within 20 s of Escape"
  fi
  wait "$pid" || status=$?
  echo "ended with status $status, $(seconds_since "$pressed") s after Escape," \
    "$(seconds_since "$start") s after its start (its window at $opened s)"
  [[ $status -eq 0 ]] || fail "the show exited with $status after Escape: $(cat "$errors")"
  if ! python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) - 4 else 1)" \
    "$opened" "$length"; then
    [[ -n ${escape_retry:-} ]] ||
      fail "the window came $opened s after the start: too late to tell an Escape from the show's own end"
    echo "the window came too late to tell an Escape from the show's own end"
    return 3
  fi
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) - 1 else 1)" \
    "$(seconds_since "$start")" "$length" ||
    fail "the Escape run lasted about as long as the show"
}

# show_length TOOL [PROJECT]: the show's length in seconds, from its sync
# table's last row at 120 rows a second.
show_length() {
  local rows
  rows=$("$1" inspect "${@:2}" | python3 -c 'import json, sys; print(json.load(sys.stdin)["sync"]["rows"])') || return 1
  python3 -c "import sys; print(max(int(sys.argv[1]) - 1, 0) / 120)" "$rows"
}

# ended_by_itself WHO WHAT ERRORS: checks the first run's `status` and
# `elapsed` against the show's `length`: status 0 (else "WHO exited with..."
# and the standard error in ERRORS), and not before the show's last second
# (else "WHAT ended after...").
ended_by_itself() {
  echo "run 1 ended with status $status after $elapsed s"
  [[ $status -eq 0 ]] || fail "$1 exited with $status: $(cat "$3")"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" \
    "$elapsed" "$length" || fail "$2 ended after $elapsed s, before its $length s"
}

# same_disk_audio RAW WAV LEAST_SECONDS WHAT DETAIL: the samples SDL's disk
# driver wrote to RAW are those of the WAV file (WHAT names its maker), from
# the stream's first sample on, and at least LEAST_SECONDS of them. With
# DETAIL "yes", skipped silence is noted and a reference shorter than RAW has
# its own message.
same_disk_audio() {
  python3 - "$@" <<'PY'
import struct, sys
raw = open(sys.argv[1], "rb").read()
wav = open(sys.argv[2], "rb").read()
least, what, detail = float(sys.argv[3]), sys.argv[4], sys.argv[5] == "yes"
# Walk the RIFF chunks to the samples.
at = 12
while wav[at:at + 4] != b"data":
    at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
data = wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]]
# SDL's device thread starts inside the open, paused, and plays silence while
# paused; when it wins the race against the audio thread's lock it writes one
# device buffer (1024 stereo frames) of exact zeros before the stream. Such
# whole buffers are skipped; from there on every sample must be the stream's,
# from its first sample.
buffer = 1024 * 2 * 4
lead = 0
while lead < 2 * buffer and raw[lead:lead + buffer] == bytes(buffer):
    lead += buffer
if lead and detail:
    print(f"note: {lead // 4} samples of paused silence before the stream")
raw = raw[lead:]
n = (len(raw) // 4) * 4
if n < least * 44100 * 8:
    sys.exit(f"FAIL: the disk file holds only {n / 352800:.1f} s of sound")
if detail and len(data) < n:
    sys.exit("FAIL: the reference is shorter than the disk file")
if len(data) < n or raw[:n] != data[:n]:
    first = next((i for i in range(0, n, 4) if raw[i:i + 4] != data[i:i + 4]), n)
    sys.exit(f"FAIL: sample {first // 4} differs from {what}")
print(f"disk audio: {n // 4} samples equal to {what}")
PY
}

# escape_run WORK LENGTH COMMAND...: the second run, ended by Escape (see
# end_with_escape), its sound in WORK/run2.raw; a window that came too late
# to tell is given one more run.
escape_run() {
  local work=$1 length=$2 start pid attempt status escape_retry=yes
  shift 2
  echo "== run 2: ended by Escape"
  export SDL_DISKAUDIOFILE="$work/run2.raw"
  for attempt in 1 2; do
    start=$(now)
    "$@" >"$work/run2.out" 2>"$work/run2.err" &
    pid=$!
    status=0
    end_with_escape "$pid" "$start" "$length" "$work/run2.err" || status=$?
    [[ $status -eq 3 && $attempt -eq 1 ]] || break
  done
  [[ $status -eq 0 ]] || fail "the Escape run's window came too late twice"
}
