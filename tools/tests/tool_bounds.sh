#!/usr/bin/env bash
# Work bounded before it starts: numbers on the command line that would make
# a command run for years, or hold gigabytes, end at once with their one
# line (or, for a --from past the end, with the one last frame).
# Usage: tool_bounds.sh QUENZEL_TOOL RELIABILITY_INPUTS
source "$(dirname "$0")/tool_checks.sh"
inputs=$(realpath "$2")

# expect_stop WHAT STATUS MESSAGE ARG...: STATUS, and MESSAGE as the first
# line of standard error (a usage error adds its usage line).
expect_stop() {
  local what=$1 want=$2 message=$3 status=0
  shift 3
  timeout 60 "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq $want ]] || fail "$what exited $status, not $want"
  [[ "$(head -n1 "$work/err")" == "$message" ]] ||
    fail "$what printed '$(head -n1 "$work/err")', not '$message'"
}

"$tool" pack "$inputs/long-timeline.qzp" -o "$work/long.blob" >/dev/null

# A 3.6-hour timeline at 1 fps: 13,001 frames and 3.6 hours of sound,
# refused before the first frame is drawn.
expect_stop "capture of a 3.6-hour timeline" 1 \
  "capture of 13001 s, more than the limit of 3600 s of sound" \
  capture "$work/long.blob" --fps 1 --size 8x8 -o "$work/long"
[[ -z "$(ls -A "$work/long" 2>/dev/null)" ]] || fail "the refused capture wrote frames"
expect_stop "audio of 12000 s" 1 "audio of 12000 s, more than the limit of 3600 s" \
  audio --seconds 12000 -o "$work/long.wav"
[[ ! -e "$work/long.wav" ]] || fail "the refused audio wrote a file"
expect_stop "audio --from 1e300" 2 "quenzel-tool: --from wants a show time of at most 360000 s" \
  audio --from 1e300 -o "$work/far.wav"

# --from past the end: the one last frame, its sound taken from there, not
# mixed through from the start (which took 33 us a skipped second).
for from in 1e14 1e30; do
  rm -rf "$work/far"
  status=0
  timeout 60 "$tool" capture "$work/long.blob" --fps 1 --size 8x8 --from "$from" \
    -o "$work/far" >/dev/null 2>"$work/err" || status=$?
  [[ $status -eq 0 ]] || fail "capture --from $from exited $status: $(cat "$work/err")"
  frames=$(find "$work/far" -name 'frame_*.png' | wc -l)
  [[ $frames -eq 1 ]] || fail "capture --from $from wrote $frames frames, not the last one"
  [[ $(stat -c %s "$work/far/quenzel.wav") -eq $((58 + 44100 * 8)) ]] ||
    fail "capture --from $from wrote $(stat -c %s "$work/far/quenzel.wav") bytes of sound"
done

# Sizes no budget saw: a screen of 16384x16384 (the driver crashed in its
# read-back), a 2 MB shader source; and a 150-byte shader with a
# million-element array, which the driver compiles for minutes: stopped at
# the set-up's time limit.
expect_stop "render of 16384x16384" 1 \
  "a screen of 16384x16384 has 268435456 pixels, more than the limit of 67108864" \
  render --time 1 --size 16384x16384 -o "$work/huge.png"
mkdir "$work/big-source"
cp "$inputs/big-array/quad.vert" "$work/big-source/"
sed 's/big\.frag/long.frag/' "$inputs/big-array/big-array.qzp" >"$work/big-source/long.qzp"
{ echo "#version 430 core"; head -c 2097152 /dev/zero | tr '\0' ' '; echo; \
  echo "out vec4 colour; void main() { colour = vec4(1.0); }"; } >"$work/big-source/long.frag"
"$tool" pack "$work/big-source/long.qzp" -o "$work/long-source.blob" >/dev/null
expect_stop "a 2 MB shader source" 1 \
  "op 2: program: a shader source of 2097228 bytes, more than the limit of 1048576" \
  render "$work/long-source.blob" --time 0 --size 16x16 -o "$work/long.png"
"$tool" pack "$inputs/big-array/big-array.qzp" -o "$work/big-array.blob" >/dev/null
start=$(date +%s)
expect_stop "a shader with a million-element array" 1 \
  "the shaders' set-up and the first frame took more than 20 s, the limit" \
  render "$work/big-array.blob" --time 0 --size 16x16 -o "$work/big.png"
(( $(date +%s) - start < 50 )) || fail "the million-element shader ran $(( $(date +%s) - start )) s"
[[ ! -e "$work/big.png" ]] || fail "the stopped render left a PNG"
finish
