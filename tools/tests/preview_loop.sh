#!/usr/bin/env bash
# quenzel-tool preview on a virtual display with SDL's disk audio driver, on
# the small project beside this script (a flat colour: red from a uniform,
# green from the shader, blue from a track that steps up every 5 s cue):
#   1. music: started at --at 10, the disk file's first samples are what
#      `quenzel-tool audio --from 10` plays; Home moves the music to the
#      stream's start;
#   2. transport, paused: PageDown, Right and Home move the picture and the
#      title's time, row and cue;
#   3. live reload: a uniform's value, then a shader line, change the
#      picture; a broken shader and a broken source keep the picture and
#      print FILE:LINE as render does; fixing them reloads; the show time
#      stays; a misspelled uniform is one warning;
#   4. a hundred reloads keep the GL objects bounded and the resident
#      memory within a few MB.
#   0. without a display: usage errors, and a project that does not build
#      prints its message before the preview stops for want of a display;
# Usage: preview_loop.sh QUENZEL_TOOL [sanitized|plain]. Exits 77 (skipped)
# without Xvfb. A sanitized build keeps freed memory in quarantine, so its
# resident memory says nothing about leaks; there the GL count alone is checked.
set -euo pipefail

tool=$(realpath "$1")
build_kind=${2:-plain}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/preview_harness.sh"

echo "== 0: no display needed"
cp -r "$here/preview_project" "$work/project"
usage_rows=(
  "preview --at -1"
  "preview --at soon"
  "preview --at"
  "preview --size 0x5"
  "preview --bogus"
  "preview a.qzp b.qzp"
  "audio --from -1"
  "audio --from nan"
)
for row in "${usage_rows[@]}"; do
  status=0
  # shellcheck disable=SC2086  # the row is split into its arguments on purpose
  env -u DISPLAY "$tool" $row >"$work/out" 2>"$work/usage" || status=$?
  [[ $status -eq 2 ]] || fail "'$row' exited $status, not 2"
  grep -q '^usage: quenzel-tool ' "$work/usage" || fail "'$row' printed no usage line"
done
# Each row: an edit of the project's copy, and the message the preview ends with.
broken_rows=(
  "s/^  quad$/  quadd/|broken.qzp:16: unknown statement or op 'quadd'"
  "s/^  call Main$/  call Nowhere/|broken.qzp:7: call of 'Nowhere', which no label defines"
)
for row in "${broken_rows[@]}"; do
  sed "${row%%|*}" "$work/project/preview.qzp" >"$work/project/broken.qzp"
  status=0
  env -u DISPLAY "$tool" preview "$work/project/broken.qzp" >"$work/out" 2>"$work/broken" || status=$?
  [[ $status -eq 1 ]] || fail "a broken project ('${row%%|*}') exited $status, not 1"
  grep -qF -- "${row#*|}" "$work/broken" || fail "no '${row#*|}' in: $(cat "$work/broken")"
  grep -qF 'preview: broken.qzp does not build' "$work/broken" || fail "no word that it does not build"
  grep -qxF 'preview: no display to open a window on (DISPLAY is not set)' "$work/broken" ||
    fail "no word that there is no display"
done
status=0
env -u DISPLAY "$tool" preview "$work/missing.qzp" >"$work/out" 2>"$work/broken" || status=$?
[[ $status -eq 1 ]] || fail "a missing file exited $status, not 1"
grep -q "cannot read .*missing.qzp" "$work/broken" || fail "no word about the missing file"

# A display of our own.
open_display disk Xvfb xdotool import convert python3
window_name=preview.qzp

# The WAV file's samples as raw bytes.
wav_samples() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
wav = open(sys.argv[1], "rb").read()
at = 12
while wav[at:at + 4] != b"data":
    at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
open(sys.argv[2], "wb").write(wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]])
PY
}

echo "== 1: music from --at 10, then from the start"
"$tool" audio --from 10 --seconds 0.5 -o "$work/from10.wav"
"$tool" audio --seconds 0.5 -o "$work/from0.wav"
wav_samples "$work/from10.wav" "$work/from10.bin"
wav_samples "$work/from0.wav" "$work/from0.bin"
start_disk_preview music --at 10
disk_holds() { [[ $(stat -c %s "$work/music.raw" 2>/dev/null || echo 0) -ge $1 ]]; }
wait_for "half a second of sound" disk_holds $((44100 * 8 / 2 + 65536))
press Home
# The disk file after the seek holds the stream from its first sample.
seek_heard() {
  python3 - "$work/music.raw" "$work/from0.bin" <<'PY'
import sys
raw, want = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
sys.exit(0 if raw.find(want[:44100 * 8 // 10], 8) > 0 else 1)
PY
}
wait_for "the music from 0 after Home" seek_heard
stop_preview
python3 - "$work/music.raw" "$work/from10.bin" <<'PY' || fail "the music at --at 10"
import sys
raw, want = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
# SDL's device thread may play a buffer or two of silence (exact zeros) in the
# moment between opening the device and starting it; after that, the first
# sample must be the stream's at 10 s with the echo empty.
lead = 0
while lead < len(raw) and raw[lead:lead + 4] == bytes(4):
    lead += 4
lead -= lead % 8
assert lead <= 4 * 4096 * 8, f"{lead // 8} frames of silence before the music"
n = len(want)
if raw[lead:lead + n] != want:
    first = next(i for i in range(0, n, 4) if raw[lead + i:lead + i + 4] != want[i:i + 4])
    sys.exit(f"sample {first // 4} after the start differs from quenzel-tool audio --from 10")
print(f"disk audio: {n // 4} samples equal to quenzel-tool audio --from 10 (after {lead // 8} silent frames)")
PY

echo "== 2: transport, paused"
start_disk_preview transport --at 7 --paused
wait_for "the title at 7 s" title_has "7.000 s  row 840  cue 1"
title_has paused || fail "the title does not say paused: $(title)"
wait_for "the picture at 7 s" colour_is "64,128,64"
press Next
wait_for "the title at the next cue" title_has "10.000 s  row 1200  cue 2"
wait_for "the picture at the next cue" colour_is "64,128,128"
press shift+Right
wait_for "the title 5 s on" title_has "15.000 s  row 1800  cue 3"
wait_for "the picture 5 s on" colour_is "64,128,191"
press Right
wait_for "the title 1 s on" title_has "16.000 s  row 1920  cue 3"
press Prior
wait_for "the title at the cue's start" title_has "15.000 s  row 1800  cue 3"
press Prior
wait_for "the title at the previous cue" title_has "10.000 s  row 1200  cue 2"
press Left
wait_for "the title 1 s back" title_has "9.000 s  row 1080  cue 1"
press Home
wait_for "the title at 0" title_has "0.000 s  row 0  cue 0"
wait_for "the picture at 0" colour_is "64,128,0"
stop_preview

echo "== 3: live reload"
start_disk_preview reload --at 7 --paused
wait_for "the first picture" colour_is "64,128,64"
sed -i 's/uniform_float red = 0.25/uniform_float red = 1.0/' "$work/project/preview.qzp"
wait_for "a second build after the uniform's edit" has_builds 2
wait_for "the picture with red 1.0" colour_is "255,128,64"
sed -i 's/float green = 0.5;/float green = 1.0;/' "$work/project/shaders/flat.frag"
wait_for "a third build after the shader's edit" has_builds 3
wait_for "the picture with green 1.0" colour_is "255,255,64"
# A shader that does not compile: the driver's log with the file and line.
sed -i 's/float green = 1.0;/float green = 1.0/' "$work/project/shaders/flat.frag"
wait_for "the shader's error" said "project/shaders/flat.frag:8: error"
# Worded as render words it, the program named by the source's line.
said "project/preview.qzp:13: the program of $work/project/shaders/quad.vert and $work/project/shaders/flat.frag does not build: its fragment shader does not compile" ||
  fail "the shader's failure is not worded as render words it"
colour_is "255,255,64" || fail "the picture changed after a broken shader"
sed -i 's/float green = 1.0$/float green = 0.0;/' "$work/project/shaders/flat.frag"
wait_for "a build after the shader's fix" has_builds 4
wait_for "the picture with green 0.0" colour_is "255,0,64"
# A source that does not parse: FILE:LINE of the source.
sed -i 's/^  quad$/  quadd/' "$work/project/preview.qzp"
wait_for "the source's error" said "project/preview.qzp:16: unknown statement or op 'quadd'"
colour_is "255,0,64" || fail "the picture changed after a broken source"
# A source that parses but does not build: the structure check, in the source's terms.
sed -i 's/^  quadd$/  quad/; s/^  call Main$/  call Nowhere/' "$work/project/preview.qzp"
wait_for "the build's error" said "project/preview.qzp:7: call of 'Nowhere', which no label defines"
colour_is "255,0,64" || fail "the picture changed after a source that does not build"
sed -i 's/^  call Nowhere$/  call Main/; s/uniform_float red = 1.0/uniform_float red = 0.0/' \
  "$work/project/preview.qzp"
wait_for "a build after the source's fix" has_builds 5
wait_for "the picture with red 0.0" colour_is "0,0,64"
title_has "7.000 s" || fail "the show time moved across the reloads: $(title)"
[[ $(builds) -eq 5 ]] || fail "$(builds) builds, not 5"
# A uniform the shader does not have: a warning, said once for the one build.
sed -i 's/uniform_float blue = sync(blue)/uniform_float bleu = sync(blue)/' "$work/project/preview.qzp"
wait_for "a build with a misspelled uniform" has_builds 6
warned=$(grep -cF "project/preview.qzp:15: warning: uniform_float 'bleu': the program of line 13 has no active uniform of that name" "$work/err" || true)
[[ $warned -eq 1 ]] || fail "the uniform's warning was said $warned times, not once"
stop_preview

echo "== 4: a hundred reloads"
start_disk_preview reloads --at 3 --paused
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$preview_pid/status"; }
alive() { grep '^preview: build ' "$work/err" | tail -n1 | sed 's/.*alive: \([0-9]*\))/\1/'; }
first_alive=$(alive)
# Ten to settle the driver's caches, then the hundred that count.
press --repeat 10 r
wait_for "10 reloads" has_builds 11
before=$(rss)
press --repeat 100 r
wait_for "110 reloads" has_builds 111
after=$(rss)
last_alive=$(alive)
stop_preview
echo "GL objects alive: $first_alive after the first build, $last_alive after 111"
echo "resident memory: $before kB after 11 builds, $after kB after 111"
[[ $last_alive -eq $first_alive ]] || fail "GL objects grew from $first_alive to $last_alive"
grep -q 'GL objects created \([0-9]*\), deleted \1$' "$work/err" ||
  fail "not every GL object was deleted at the end: $(tail -n1 "$work/err")"
if [[ $build_kind == plain ]]; then
  (( after - before < 4096 )) || fail "resident memory grew by $((after - before)) kB over 100 reloads"
fi

echo PASS
