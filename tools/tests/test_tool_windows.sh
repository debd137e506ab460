#!/usr/bin/env bash
# quenzel-tool.exe under Wine, held to the Linux tool's contract:
#   1. the tool's own tests (contract, audio, pack/unpack, render and
#      capture, profile, the GL check, the command line), the host build's
#      test programs run against the .exe;
#   2. the same commands on both builds give the same bytes;
#   3. a frame rendered by the .exe is the scene and matches the Linux one.
# Usage: test_tool_windows.sh WIN_BUILD HOST_BUILD WINE64
# Runs inside the Wine set-up of scripts/test_windows.sh: WINEPREFIX, a
# running wineserver and DISPLAY (an X server with GLX) are in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win=$(realpath "$1")
host=$(realpath "$2")
wine64=$3
exe=$win/tools/quenzel-tool.exe
linux=$host/tools/quenzel-tool
[[ -x "$exe" || -f "$exe" ]] || { echo "FAIL: no $exe"; exit 1; }
ninja -C "$host" quenzel-tool tool_contract_tests audio_command_tests >/dev/null

work=$(mktemp -d)
# A command that stops the script says so, and the background step is
# waited for before its folder goes.
trap 'echo "FAIL: line $LINENO ended with status $?: $BASH_COMMAND" >&2' ERR
trap 'wait; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The .exe as a program the host's tests can start by path.
tool=$work/quenzel-tool-wine
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine64" "$exe" >"$tool"
chmod +x "$tool"

# 1. The tool's tests, the contract tests in the background meanwhile (most
#    of their time is Wine starting the program). Now and then Wine loses a
#    child process when many start at once (it then ends with status 1 and
#    no output): a failed step runs once more, and says so.
step() {
  local name=$1
  shift
  "$@" >"$work/$name.log" 2>&1 && return
  echo "$name failed once under Wine; running it again" >&2
  "$@" >"$work/$name.log" 2>&1 || { fail "$name"; cat "$work/$name.log" >&2; }
}
{
  step contract "$host/tools/tool_contract_tests" "$tool"
  [[ $failures -eq 0 ]]
} &
contract=$!
step audio_command env QZ_TOOL="$tool" "$host/tools/audio_command_tests"
step pack_command cmake -DTOOL="$tool" -DWORK="$work/pack" -DEMBEDDED=ON \
  -P "$here/../source/tests/pack_command_test.cmake"
# Under Wine the tool sees the Windows search path, which holds no ffmpeg.
step render_capture env QZ_TOOL_SEES_FFMPEG=0 bash "$here/tool_render_capture.sh" "$tool"
step profile bash "$here/tool_profile.sh" "$tool"
step gl_check bash "$here/tool_gl_check.sh" "$tool"
step command_line env QZ_TOOL_SEES_TERMINAL=0 bash "$here/tool_command_line.sh" "$tool"
step capture_music env QZ_TOOL_SEES_FFMPEG=0 bash "$here/capture_music.sh" "$tool"

# 2. Byte for byte what the Linux tool gives: standard output, standard
#    error and status, then the files written. (jit prints code addresses,
#    which differ between builds: only its length line is compared.)
same() {
  local name=$1
  shift
  local status_l=0 status_w=0
  (cd "$work" && "$linux" "$@") >"$work/$name.l.out" 2>"$work/$name.l.err" || status_l=$?
  (cd "$work" && "$tool" "$@") >"$work/$name.w.out" 2>"$work/$name.w.err" || status_w=$?
  [[ $status_l -eq $status_w ]] || fail "$name: status $status_w, Linux $status_l"
  local stream
  for stream in out err; do
    cmp -s "$work/$name.l.$stream" "$work/$name.w.$stream" ||
      fail "$name: std$stream differs: $(diff "$work/$name.l.$stream" "$work/$name.w.$stream" |
        head -n3 | cat -A | tr '\n' ' ')"
  done
}
same help help
same no_command
same unknown frobnicate
same inspect inspect
same sample sample 46 0 1.5 33 40
same eval eval --time 2 "03 00 0B 03 00 0C FD FF" "04 00 07"
# Not-a-number with and without its sign bit (a -NaN literal, a NaN, 0/0,
# inf + -inf) and the infinities: the same text as the Linux tool's.
same eval_nan eval "02 FF C0 00 00 FF" "02 7F C0 00 00 FF" "02 FF FF FF FF FF" \
  "02 00 00 00 00 02 00 00 00 00 11 FF" "02 7F 80 00 00 02 FF 80 00 00 13 FF" \
  "02 7F 80 00 00 FF" "02 FF 80 00 00 FF"
same eval_usage eval --float
same render_usage render --time 1 --size 0x5 -o x.png
same missing_file inspect no-such.blob
# The embedded project's texture: the decoder's lines are the show's, the
# tools say nothing on standard output.
same render_quiet render --time 1 --size 8x8 -o quiet.png
[[ ! -s "$work/render_quiet.w.out" ]] ||
  fail "render said on standard output: $(head -c 200 "$work/render_quiet.w.out")"
# A PNG that cannot be written: status 1 and one line naming the file.
status=0
"$tool" render --time 1 --size 8x8 -o "$work/no-such-dir/x.png" >/dev/null 2>"$work/stop.err" ||
  status=$?
[[ $status -eq 1 && $(wc -l <"$work/stop.err") -eq 1 ]] &&
  grep -q "^cannot write .*no-such-dir/x.png: " "$work/stop.err" ||
  fail "a PNG that cannot be written: status $status, $(cat "$work/stop.err")"
# Each listing goes whole to a file first: a head that closed the pipe after
# one line would leave a later write of the tool's with nowhere to go.
"$linux" jit --program frame >"$work/jit.l.all" || fail "jit"
"$tool" jit --program frame >"$work/jit.w.all" || fail "jit under Wine"
head -n1 "$work/jit.l.all" >"$work/jit.l"
head -n1 "$work/jit.w.all" >"$work/jit.w"
cmp -s "$work/jit.l" "$work/jit.w" || fail "jit: $(cat "$work/jit.w"), Linux $(cat "$work/jit.l")"
for build in l w; do
  run=$linux
  [[ $build == w ]] && run=$tool
  (cd "$work" && "$run" extract -o "extract.$build.blob" >/dev/null &&
    "$run" unpack -o "unpacked.$build" >/dev/null &&
    "$run" pack "unpacked.$build/project.qzp" -o "pack.$build.blob" >/dev/null &&
    "$run" audio --seconds 1.5 -o "audio.$build.wav" >/dev/null) || fail "files ($build)"
done
for file in extract.%.blob pack.%.blob audio.%.wav; do
  cmp -s "$work/${file/\%/l}" "$work/${file/\%/w}" || fail "${file/\%/*} differs"
done
diff -r "$work/unpacked.l" "$work/unpacked.w" >/dev/null || fail "unpack writes other files"

# 3. A frame from the .exe: the scene, close to the Linux tool's frame
#    (both are llvmpipe; the paths to it differ). Kept for a look.
"$tool" render --time 12 --size 320x180 -o "$win/tool_render_t12.png" >/dev/null ||
  fail "render under Wine"
"$linux" render --time 12 --size 320x180 -o "$work/linux_t12.png" >/dev/null || fail "render"
python3 - "$win/tool_render_t12.png" "$work/linux_t12.png" <<'PY' || fail "the rendered frame"
import struct, sys, zlib

def rgb(path):
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", data[at + 8:at + 18])
            assert (depth, colour) == (8, 2), "not 8-bit RGB"
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + n]
        at += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
    for y in range(h):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b, c = prev[x], (prev[x - 3] if x >= 3 else 0)
            if kind == 1: line[x] = (line[x] + a) & 255
            elif kind == 2: line[x] = (line[x] + b) & 255
            elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, b"".join(rows)

(w, h, got), (lw, lh, want) = rgb(sys.argv[1]), rgb(sys.argv[2])
assert (w, h) == (320, 180) == (lw, lh), f"{w}x{h}"
grey = [sum(got[i:i + 3]) / 3 for i in range(0, len(got), 3)]
mean = sum(grey) / len(grey)
deviation = (sum((g - mean) ** 2 for g in grey) / len(grey)) ** 0.5
colours = len({got[i:i + 3] for i in range(0, len(got), 3)})
assert colours >= 200 and deviation > 4, \
    f"a flat picture: {colours} colours, deviation {deviation:.1f}"
diff = [abs(a - b) for a, b in zip(got, want)]
assert sum(diff) / len(diff) <= 2 and max(diff) <= 16, \
    f"differs from the Linux frame: mean {sum(diff) / len(diff):.2f}, worst {max(diff)}"
PY

wait "$contract" || failures=$((failures + 1))
[[ $failures -eq 0 ]] && echo "quenzel-tool.exe: PASS"
exit $((failures > 0))
