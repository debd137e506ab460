#!/usr/bin/env bash
# The real show, end to end, on a virtual 1920x1080x24 X display with SDL's
# disk audio driver:
#   1. it starts, plays and exits by itself with status 0 once the show's
#      33 s are over; a screenshot taken during the show is more than the
#      backdrop; the disk driver's file holds the same samples as
#      `quenzel-tool audio`, from the first sample on;
#   2. a second run ends at once, with status 0, on an Escape key event;
#   3. a third run, under apitrace and ended by Escape, leaves a whole trace:
#      the init program's set-up before the first frame, and a last frame
#      presented before the context is released (the exit lets the tracer
#      write its buffers; skipped with a note without apitrace).
# Usage: e2e_show.sh QUENZEL QUENZEL_TOOL. Exits 77 (skipped) without Xvfb.
set -euo pipefail

quenzel=$(realpath "$1")
tool=$(realpath "$2")
for program in Xvfb xdotool xwd convert python3; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "${KEEP_E2E:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A display of our own; Xvfb writes the number it chose.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=disk

source "$(dirname "$0")/e2e_checks.sh"

echo "== run 1: the whole show"
export SDL_DISKAUDIOFILE="$work/run1.raw"
play_whole_show "$work" "$quenzel"
echo "run 1 ended with status $status after $elapsed s"
[[ $status -eq 0 ]] || fail "quenzel exited with $status: $(cat "$work/run1.err")"
# The show's length: its sync table's last row, at 120 rows a second (33 s).
rows=$("$tool" inspect | python3 -c 'import json, sys; print(json.load(sys.stdin)["sync"]["rows"])')
length=$(python3 -c "import sys; print(max(int(sys.argv[1]) - 1, 0) / 120)" "$rows")
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" \
  "$elapsed" "$length" || fail "the show ended after $elapsed s, before its $length s"
[[ $shown == yes ]] || fail "no screenshot during the show showed the scene over the whole screen"

# The disk file against the tool's rendering of the same stream.
raw_bytes=$(stat -c %s "$work/run1.raw")
seconds=$(( raw_bytes / (44100 * 8) + 2 ))
"$tool" audio --seconds "$seconds" -o "$work/reference.wav"
python3 - "$work/run1.raw" "$work/reference.wav" <<'PY'
import struct, sys
raw = open(sys.argv[1], "rb").read()
wav = open(sys.argv[2], "rb").read()
# Walk the RIFF chunks to the samples.
at = 12
while wav[at:at + 4] != b"data":
    at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
data = wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]]
# SDL's device thread starts inside the open, paused, and plays silence while
# paused; when it wins the race against the audio thread's lock it writes one
# device buffer (1024 stereo frames) of exact zeros before the stream. Such
# whole buffers are reported and skipped; from there on every sample must be
# the stream's, from its first sample.
buffer = 1024 * 2 * 4
lead = 0
while lead < 2 * buffer and raw[lead:lead + buffer] == bytes(buffer):
    lead += buffer
if lead:
    print(f"note: {lead // 4} samples of paused silence before the stream")
raw = raw[lead:]
n = (len(raw) // 4) * 4
if n < 30 * 44100 * 8:
    sys.exit(f"FAIL: the disk file holds only {n / 352800:.1f} s of sound")
if len(data) < n:
    sys.exit("FAIL: the reference is shorter than the disk file")
if raw[:n] != data[:n]:
    first = next(i for i in range(0, n, 4) if raw[i:i + 4] != data[i:i + 4])
    sys.exit(f"FAIL: sample {first // 4} differs from quenzel-tool audio")
print(f"disk audio: {n // 4} samples equal to quenzel-tool audio")
PY

echo "== run 2: ended by Escape"
export SDL_DISKAUDIOFILE="$work/run2.raw"
start=$(now)
"$quenzel" >"$work/run2.out" 2>"$work/run2.err" &
pid=$!
end_with_escape "$pid" "$start" "$length" "$work/run2.err"

echo "== run 3: under apitrace, ended by Escape"
if command -v apitrace >/dev/null; then
  export SDL_DISKAUDIOFILE="$work/run3.raw"
  start=$(now)
  apitrace trace -o "$work/show.trace" "$quenzel" >"$work/run3.out" 2>"$work/run3.err" &
  pid=$!
  end_with_escape "$pid" "$start" "$length" "$work/run3.err"
  apitrace dump --call-nos=no "$work/show.trace" >"$work/trace.txt" 2>"$work/dump.err" ||
    fail "apitrace cannot read the show's trace: $(cat "$work/dump.err")"
  python3 - "$work/trace.txt" <<'PY'
import re, sys
calls = [m.group(1) for line in open(sys.argv[1], errors="replace")
         if (m := re.match(r"(gl\w+)\(", line))]
swaps = [i for i, name in enumerate(calls) if name == "glXSwapBuffers"]
if len(swaps) < 2:
    sys.exit(f"FAIL: the trace holds {len(calls)} calls and {len(swaps)} presented frames")
# The init program's set-up comes before the first frame is presented.
init = set(calls[:swaps[0]])
missing = [name for name in ("glLinkProgram", "glTexImage2D", "glFramebufferTexture2D",
                             "glBufferData") if name not in init]
if missing:
    sys.exit(f"FAIL: the set-up before the first frame lacks {', '.join(missing)}")
# The last frame is whole: drawn, presented, and only the context's release after it.
if "glDrawArrays" not in calls[swaps[-2]:swaps[-1]]:
    sys.exit("FAIL: the last presented frame draws nothing")
tail = set(calls[swaps[-1] + 1:])
if not tail <= {"glXMakeCurrent", "glXDestroyContext"} or "glXDestroyContext" not in tail:
    sys.exit(f"FAIL: the trace does not end with the context's release: {sorted(tail)}")
print(f"apitrace: {len(calls)} calls, {len(swaps)} frames, the last one whole")
PY
else
  echo "note: apitrace is not installed; run 3 skipped"
fi
echo "PASS"
