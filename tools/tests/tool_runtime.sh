#!/usr/bin/env bash
# The op program at run time, as render, capture and profile run it, on
# edited copies of a small feedback project (warm_project/): a fault names
# the op's file and line (and the track and time of a value a track drives)
# before the system's own message, in one line with one line end; and a
# still with --warm has the feedback that a capture has at the same time.
# Usage: tool_runtime.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
fixture=$(cd "$(dirname "$0")/warm_project" && pwd)

# fresh_copy: the fixture in $work/p, edited by `sed -i SCRIPT` when given,
# with KEYS (lines of the source format) added at its end.
fresh_copy() {
  rm -rf "$work/p"
  cp -r "$fixture" "$work/p"
  [[ -z ${1:-} ]] || sed -i "$1" "$work/p/warm.qzp"
  [[ -z ${2:-} ]] || printf '%s\n' "$2" >>"$work/p/warm.qzp"
}

# expect_fault NAME LINE COMMAND ARG...: status 1, nothing on standard
# output, and standard error's last line is LINE (an extended regex), ended
# by one line end and no empty line.
expect_fault() {
  local name=$1 want=$2 status=0 last
  shift 2
  (cd "$work/p" && "$tool" "$@") >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 1 ]] || fail "$name: status $status, not 1: $(cat "$work/err")"
  [[ ! -s "$work/out" ]] || fail "$name: printed on standard output: $(cat "$work/out")"
  last=$(tail -n 1 "$work/err")
  [[ $last =~ ^$want$ ]] || fail "$name: the last line is '$last', not /$want/"
  [[ $(tail -c 1 "$work/err" | od -An -c | tr -d ' ') == '\n' ]] ||
    fail "$name: the message does not end with a line end"
  ! grep -q '^$' "$work/err" || fail "$name: an empty line on standard error"
  # The place comes once: a second message would be a second line, or glued on.
  [[ $(grep -o 'warm\.qzp:[0-9]*:\|op [0-9]*:' "$work/err" | wc -l) -eq 1 ]] ||
    fail "$name: not one place in '$(cat "$work/err")'"
}

render=(render warm.qzp --time 3 --size 16x16 -o out.png)
capture=(capture warm.qzp --fps 1 --size 16x16 -o frames)
profile=(profile warm.qzp --time 3 --size 16x16 --frames 1)

# Values that tracks drive through arithmetic, which the checks before the
# run do not follow: the divisor is 0 from 2 s (cue 1) on.
divide_keys='key div cue 0 = int 2
key div cue 1 = int 1'
fresh_copy 's|uniform_int last = 0|uniform_int last = 2 / (syncInt(div) - 1)|' "$divide_keys"
div="warm\.qzp:18: uniform_int 'last', track 'div' at"
expect_fault "render: a track's divisor of 0" "$div 3 s: attempt to divide by zero" "${render[@]}"
expect_fault "capture: a track's divisor of 0" "$div 2 s: attempt to divide by zero" "${capture[@]}"
expect_fault "profile: a track's divisor of 0" "$div 3 s: attempt to divide by zero" "${profile[@]}"

fresh_copy 's|uniform_int last = 0|uniform_int last = 2 % (syncInt(div) - 1)|' "$divide_keys"
expect_fault "a track's remainder by 0" \
  "$div 3 s: attempt to calculate the remainder with a divisor of zero" "${render[@]}"

fresh_copy 's|framebuffer_texture 2 0 0|framebuffer_texture 2 syncInt(att) 0|' 'key att cue 0 = int 0
key att cue 1 = int 5'
expect_fault "an attachment index past the four" \
  "warm\.qzp:17: framebuffer_texture 2, track 'att' at 3 s: index out of bounds: the len is 4 but the index is 5" \
  "${render[@]}"

# The set-up's faults: a framebuffer's size from a track, read at show time 0.
fresh_copy 's|framebuffer 1 16 16|framebuffer 1 sync(side) sync(side)|' 'key side cue 0 = 16384.0'
expect_fault "a framebuffer past the GL storage budget" \
  "warm\.qzp:15: framebuffer 1, track 'side' at 0 s: a framebuffer needs 1610612736 bytes of GL storage, 0 are in use, the limit is 268435456" \
  "${render[@]}"

# A blob alone names the op by its index.
fresh_copy 's|uniform_int last = 0|uniform_int last = 2 / (syncInt(div) - 1)|' "$divide_keys"
"$tool" pack "$work/p/warm.qzp" -o "$work/p/warm.blob" >/dev/null 2>&1
expect_fault "a blob's fault" "op 8: uniform_int 'last', track 'div' at 3 s: attempt to divide by zero" \
  render warm.blob --time 3 --size 16x16 -o out.png

# ---- images ---------------------------------------------------------------------------

# An image the decoder refuses (a side past 16384) is a warning at the
# texture's line, and the tool says nothing on standard output.
fresh_copy 's|^file copy_frag.*|&\nfile wide_png 1004 raw "wide.png"|; s|^  bind_framebuffer 0 screen|  texture 5 wide_png\n&|'
python3 - "$work/p/wide.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
width = 16385
rows = b'\0' + b'\xff\0\0' * width
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, 1, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open(sys.argv[1], 'wb').write(png)
EOF
line=$(grep -n '^  texture 5' "$work/p/warm.qzp" | cut -d: -f1)
status=0
(cd "$work/p" && "$tool" render warm.qzp --time 1 --size 16x16 -o out.png) >"$work/out" 2>"$work/err" ||
  status=$?
[[ $status -eq 0 ]] || fail "a refused image: status $status: $(cat "$work/err")"
[[ ! -s "$work/out" ]] || fail "a refused image: standard output has '$(cat "$work/out")'"
[[ $(cat "$work/err") == "warm.qzp:$line: warning: texture 5: its image of 16385 x 1 is refused by the decoder (more than 16384 pixels a side or 256 MiB): the texture is empty" ]] ||
  fail "a refused image: '$(cat "$work/err")'"
# A good image is decoded without a word.
convert -size 4x4 xc:red "$work/p/wide.png"
(cd "$work/p" && "$tool" render warm.qzp --time 1 --size 16x16 -o out.png) >"$work/out" 2>"$work/err"
[[ ! -s "$work/out" && ! -s "$work/err" ]] ||
  fail "a good image: '$(cat "$work/out")' on standard output, '$(cat "$work/err")' on standard error"

# ---- warm stills ----------------------------------------------------------------------

# means PNG: the mean of each channel, 0 to 1.
means() { convert "$1" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:; }

# close A B LIMIT: every channel's mean of the two pictures within LIMIT.
close() {
  python3 - "$(means "$1")" "$(means "$2")" "$3" <<'EOF'
import sys
a, b, limit = [float(v) for v in sys.argv[1].split()], [float(v) for v in sys.argv[2].split()], float(sys.argv[3])
sys.exit(0 if all(abs(x - y) <= limit for x, y in zip(a, b)) else 1)
EOF
}

fresh_copy
cd "$work/p"
"$tool" capture warm.qzp --fps 60 --size 16x16 --to 2.51 -o frames 2>/dev/null
still=frames/frame_000150.png                       # show time 2.5 s
"$tool" render warm.qzp --time 2.5 --size 16x16 -o cold.png
"$tool" render warm.qzp --time 2.5 --warm 1 --size 16x16 -o warm.png
"$tool" capture warm.qzp --fps 60 --size 16x16 --from 2.5 --to 2.51 --warm 1 -o late 2>/dev/null
close warm.png "$still" 0.02 || fail "render --warm 1: $(means warm.png), the capture's $(means "$still")"
close late/frame_000000.png "$still" 0.02 ||
  fail "capture --from --warm 1: $(means late/frame_000000.png), the capture's $(means "$still")"
# Without the frames before it the trail is dark: the warm-up is what matches.
! close cold.png "$still" 0.2 || fail "render without --warm has the capture's feedback already"
"$tool" profile warm.qzp --time 2.5 --size 16x16 --frames 1 --warm 1 >profile.txt ||
  fail "profile --warm failed"
cd - >/dev/null

# The source checks' feedback project (circling spots, trails that keep
# 97 % a frame by 8 s): its still at 7.5 s after a 4 s warm-up is the
# capture's frame there, and without one a dark picture.
cp -r "$(dirname "$0")/feedback_project" "$work/feedback"
cd "$work/feedback"
"$tool" capture feedback.qzp --fps 60 --size 32x32 --to 7.51 -o frames 2>/dev/null
"$tool" render feedback.qzp --time 7.5 --warm 4 --size 32x32 -o warm.png
"$tool" render feedback.qzp --time 7.5 --size 32x32 -o cold.png
close warm.png frames/frame_000450.png 0.02 ||
  fail "feedback: render --warm 4 gives $(means warm.png), the capture $(means frames/frame_000450.png)"
! close cold.png frames/frame_000450.png 0.05 || fail "feedback: the cold still has the trails already"
cd - >/dev/null

# ---- the show time and the help --------------------------------------------------------

# eval's --time is the TIME the tick publishes, not only the time sync() samples.
[[ $("$tool" eval --blob "$work/p/warm.qzp" --time 1.5 --text TIME --text 'sync(shift)') == \
   $'float 1.5\nfloat 0\nstack 0' ]] || fail "eval --time 1.5 --text TIME"
[[ $("$tool" eval --blob "$work/p/warm.qzp" --time 3 --float TIME=7 --text TIME) == \
   $'float 7\nstack 0' ]] || fail "eval --float TIME=7 after --time"
# The help's command list names every option.
"$tool" help >"$work/help"
for option in --names --text --listing --warm --fps --frames --music --werror; do
  grep -q -- "$option" "$work/help" || fail "quenzel-tool help does not list $option"
done

expect_usage_errors "render" "render --time 1 --warm -1 -o $work/x.png" \
  "render --time 1 --warm 3601 -o $work/x.png" "render --time 1 --warm 1 --fps 0 -o $work/x.png"
expect_usage_errors "capture" "capture --warm nan -o $work/d"
expect_usage_errors "profile" "profile --warm soon"

finish
