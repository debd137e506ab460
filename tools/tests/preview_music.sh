#!/usr/bin/env bash
# The preview's sound as SDL's disk audio driver writes it, on a virtual
# display, with the small project beside this script:
#   0. without a display: --music with a file the preview cannot use is its
#      one line and status 1, before any window;
#   1. --music: a 48 kHz mono 16-bit WAV plays from --at as its own samples,
#      in float stereo at 48 kHz;
#   2. a loop: [ at 5 s, then ] at 6 s, then play: from its first sample on,
#      the stream is the second from 5 s (quenzel-tool audio --from 5) over
#      and over, each return on the exact sample with the echo empty, and the
#      title's time stays inside the section;
#   3. a project with a tune of its own plays that tune from --at as
#      `quenzel-tool audio PROJECT --from` gives it.
# Usage: preview_music.sh QUENZEL_TOOL. Exits 77 (skipped) without Xvfb.
set -euo pipefail

tool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/preview_harness.sh"
cp -r "$here/preview_project" "$work/project"

# wav RATE CHANNELS BITS SECONDS OUT: pseudo-random samples, never 0.
wav() { python3 "$here/make_wav.py" "$@"; }

echo "== 0: music the preview cannot use"
wav 22050 1 16 0.1 "$work/low.wav"
wav 44100 2 24 0.1 "$work/deep.wav"
rows=(
  "low.wav|low.wav: 22050 Hz: the music must be 44100 or 48000 Hz"
  "deep.wav|deep.wav: 24-bit PCM: the music must be 16-bit PCM or 32-bit float"
  "none.wav|cannot read none.wav: No such file or directory"
)
for row in "${rows[@]}"; do
  status=0
  (cd "$work" && env -u DISPLAY "$tool" preview project/preview.qzp --music "${row%%|*}") \
    >"$work/out" 2>"$work/music_err" || status=$?
  [[ $status -eq 1 ]] || fail "--music ${row%%|*} exited $status, not 1"
  [[ $(cat "$work/music_err") == "${row#*|}" ]] || fail "--music ${row%%|*} said: $(cat "$work/music_err")"
done

open_display disk Xvfb xdotool python3
window_name=preview.qzp
disk_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
disk_holds() { [[ $(disk_bytes "$1") -ge $2 ]]; }

echo "== 1: --music from --at 1"
wav 48000 1 16 4 "$work/music.wav"
start_disk_preview music --at 1 --music "$work/music.wav"
wait_for "a second of sound" disk_holds "$work/music.raw" $((48000 * 8 + 65536))
stop_preview
python3 - "$work/music.raw" "$work/music.wav" <<'PY' || fail "the disk stream is not the WAV's samples"
import struct, sys
raw, wav = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
samples = struct.unpack_from(f"<{(len(wav) - 44) // 2}h", wav, 44)
# From 1 s on, each sample on both channels, as float (s / 32768).
want = b"".join(struct.pack("<ff", s / 32768, s / 32768) for s in samples[48000:])
lead = 0
while lead < len(raw) and raw[lead:lead + 4] == bytes(4):
    lead += 4
lead -= lead % 8
played = raw[lead:]
n = min(len(played), len(want)) // 8 * 8
assert n >= 48000 * 8, f"only {n // 8} frames played"
if played[:n] != want[:n]:
    first = next(i for i in range(0, n, 4) if played[i:i + 4] != want[i:i + 4])
    sys.exit(f"frame {first // 8} after the start differs from the WAV's")
print(f"disk audio: {n // 8} frames at 48 kHz equal to the WAV's from 1 s (after {lead // 8} silent frames)")
PY

echo "== 2: a loop from 5 s to 6 s"
"$tool" audio --from 5 --seconds 1 -o "$work/section.wav"
start_disk_preview loop --at 5 --paused
wait_for "the title at 5 s" title_has "5.000 s"
press bracketleft
wait_for "the loop's start" said "preview: the loop starts at 5.000 s"
press Right
wait_for "the title at 6 s" title_has "6.000 s"
press bracketright
wait_for "the loop" said "preview: loop from 5.000 s to 6.000 s"
wait_for "the title back at 5 s" title_has "5.000 s"
before=$(disk_bytes "$work/loop.raw")
press space
# The title's time, a few times over more than two rounds. The title reads
# the clock just after a frame, so it may be up to a frame past the end.
for _ in 1 2 3 4 5 6 7 8; do
  sleep 0.3
  now=$(title)
  t=$(sed -n 's/^[^ ]*  \([0-9.]*\) s .*/\1/p' <<<"$now")
  python3 -c "import sys; t = float('$t'); sys.exit(0 if 5.0 <= t < 6.1 else 1)" ||
    fail "the picture left the loop: $now"
done
wait_for "three seconds of sound" disk_holds "$work/loop.raw" $((before + 3 * 44100 * 8 + 65536))
stop_preview
python3 - "$work/loop.raw" "$work/section.wav" <<'PY' || fail "the loop's sound"
import struct, sys
raw, wav = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
at = 12
while wav[at:at + 4] != b"data":
    at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
section = wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]]
assert len(section) == 44100 * 8
# The paused time is exact zeros; the loop's sound starts with the section.
start = raw.find(section[:4410 * 8])
assert start >= 0 and start % 8 == 0, "the section's start is not in the disk file"
assert raw[:start] == bytes(start), "something other than silence before the loop"
played = raw[start:]
rounds = len(played) // len(section)
assert rounds >= 2, f"only {rounds} whole rounds played"
for r in range(rounds):
    got = played[r * len(section):(r + 1) * len(section)]
    if got != section:
        first = next(i for i in range(0, len(section), 4) if got[i:i + 4] != section[i:i + 4])
        sys.exit(f"round {r + 1}: sample {first // 4} differs from audio --from 5")
rest = played[rounds * len(section):]
assert rest == section[:len(rest)], "the last round differs"
print(f"disk audio: {rounds} whole rounds of 44100 frames equal to audio --from 5, then {len(rest) // 8} frames of the next")
PY

echo "== 3: the project's own tune from --at 2"
printf 'tune 1 69:40 0:4 72:40\ntune 2 45:80\n' >>"$work/project/preview.qzp"
"$tool" audio "$work/project/preview.qzp" --from 2 --seconds 1 -o "$work/tune.wav"
start_disk_preview tune --at 2
wait_for "a second of sound" disk_holds "$work/tune.raw" $((44100 * 8 + 65536))
stop_preview
python3 - "$work/tune.raw" "$work/tune.wav" <<'PY' || fail "the disk stream is not the project's tune"
import struct, sys
raw, wav = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
at = 12
while wav[at:at + 4] != b"data":
    at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
want = wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]]
# Silence until the device starts on the stream, then the tune from 2 s.
start = raw.find(want[:4410 * 8])
assert start >= 0 and start % 8 == 0, "the tune's second from 2 s is not in the disk file"
assert raw[:start] == bytes(start), "something other than silence before the tune"
assert raw[start:start + len(want)] == want, "the tune differs from audio --from 2"
print(f"disk audio: the project's tune from 2 s, {len(want) // 8} frames, after {start // 8} silent frames")
PY

echo PASS
