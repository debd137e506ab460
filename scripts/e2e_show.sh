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

source "$(dirname "$0")/e2e_checks.sh"
show_display "$work" 1920x1080
export SDL_AUDIODRIVER=disk

echo "== run 1: the whole show"
export SDL_DISKAUDIOFILE="$work/run1.raw"
play_whole_show "$work" "$quenzel"
# The show's length: its sync table's last row, at 120 rows a second (33 s).
length=$(show_length "$tool")
ended_by_itself quenzel "the show" "$work/run1.err"
[[ $shown == yes ]] || fail "no screenshot during the show showed the scene over the whole screen"

# The disk file against the tool's rendering of the same stream.
raw_bytes=$(stat -c %s "$work/run1.raw")
seconds=$(( raw_bytes / (44100 * 8) + 2 ))
"$tool" audio --seconds "$seconds" -o "$work/reference.wav"
same_disk_audio "$work/run1.raw" "$work/reference.wav" 30 "quenzel-tool audio" yes

escape_run "$work" "$length" "$quenzel"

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
