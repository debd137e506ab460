#!/usr/bin/env bash
# quenzel-tool.exe preview --music under Wine, on the small project beside
# this script:
#   1. a WAV file it cannot use is its one line and status 1;
#   2. a 48 kHz mono WAV of a 1 kHz sine plays through WASAPI at its own rate
#      (the audio engine converting it to the sink's 44.1 kHz): the sound
#      server hears a 1 kHz tone, not the show's tune.
# Usage: preview_music_windows.sh WIN_BUILD WINE64
# Runs inside the Wine set-up of scripts/test_windows.sh: WINEPREFIX, a
# running wineserver, DISPLAY and a PulseAudio default sink are in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail_prefix="preview --music under Wine: "
source "$here/preview_harness.sh"
use_wine_build "$1" "$2"
cp -r "$here/preview_project" "$work/project"

echo "== 1: a WAV it cannot use"
python3 "$here/make_wav.py" 22050 1 16 0.1 "$work/project/low.wav"
status=0
(cd "$work/project" && "$wine64" "$exe" preview preview.qzp --music low.wav) \
  >"$work/out" 2>"$work/refused" || status=$?
[[ $status -eq 1 ]] || fail "a 22 kHz WAV exited $status, not 1"
[[ $(tail -n1 "$work/refused") == "low.wav: 22050 Hz: the music must be 44100 or 48000 Hz" ]] ||
  fail "a 22 kHz WAV said: $(cat "$work/refused")"

echo "== 2: a 1 kHz sine at 48 kHz"
python3 - "$work/project/sine.wav" <<'PY'
import math, struct, sys
rate, n = 48000, 48000 * 30
data = b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / rate))) for i in range(n))
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
start_wine_preview "$work/project/preview.qzp" --size 96x64 --music sine.wav
parec --device="$(pactl get-default-sink).monitor" --format=float32le --rate=44100 --channels=2 \
  --raw >"$work/sound.raw" 2>/dev/null &
parec_pid=$!
# The last half second the monitor recorded, as a frequency from its zero
# crossings: a clean sine's, or none.
tone() {
  python3 - "$work/sound.raw" <<'PY'
import array, sys
raw = open(sys.argv[1], "rb").read()
left = array.array("f", raw[:len(raw) - len(raw) % 8])[0::2][-22050:]
if len(left) < 22050 or max(map(abs, left)) < 0.1:
    sys.exit(1)
crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))
hz = crossings / 2 / (len(left) / 44100)
print(f"{hz:.0f}")
sys.exit(0 if abs(hz - 1000) < 10 else 1)
PY
}
wait_for "a 1 kHz tone at the sink" tone
echo "the sink hears $(tone) Hz"
kill "$parec_pid"
parec_pid=
stop_preview
echo "quenzel-tool.exe preview --music: PASS"
