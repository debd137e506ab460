#!/usr/bin/env bash
# quenzel-tool capture --music: the sound track is the maker's WAV, sample
# for sample, over the captured stretch (stereo, at the WAV's own rate,
# silence after its end), muxed into the .mp4 when ffmpeg is there; a file it
# cannot use stops it before the first frame with its one line.
# Usage: capture_music.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
here=$(cd "$(dirname "$0")" && pwd)

"$tool" pack "$here/preview_project/preview.qzp" -o "$work/p.blob" >/dev/null
python3 "$here/make_wav.py" 48000 1 16 3 "$work/mono48.wav"
python3 "$here/make_wav.py" 44100 2 16 3 "$work/stereo44.wav"
"$tool" audio --seconds 2 -o "$work/float44.wav"
python3 "$here/make_wav.py" 32000 2 16 0.1 "$work/low.wav"

# compare CAPTURED.wav MUSIC.wav FROM SECONDS: the captured track is the
# music's frames from FROM on, in float stereo at the music's rate.
compare() {
  python3 - "$@" <<'PY'
import struct, sys
def read(path):
    b = open(path, "rb").read()
    at, fmt, data = 12, None, None
    while at < len(b):
        tag, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if tag == b"fmt ": fmt = struct.unpack_from("<HHI", b, at + 8)
        if tag == b"data": data = b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, rate = fmt
    samples = struct.unpack(f"<{len(data) // 2}h", data) if tag == 1 else struct.unpack(f"<{len(data) // 4}f", data)
    if tag == 1: samples = [s / 32768 for s in samples]
    return tag, channels, rate, samples
got, music = read(sys.argv[1]), read(sys.argv[2])
start, seconds = float(sys.argv[3]), float(sys.argv[4])
tag, channels, rate, samples = music
frames = [samples[i * channels:(i + 1) * channels] * (2 // channels) for i in range(len(samples) // channels)]
first, count = int(start * rate), int(seconds * rate)
want = [s for f in frames[first:first + count] for s in f]
want += [0.0] * (2 * count - len(want))
want = list(struct.unpack(f"<{len(want)}f", struct.pack(f"<{len(want)}f", *want)))
assert got[:3] == (3, 2, rate), f"the track is format {got[0]}, {got[1]} channels, {got[2]} Hz"
assert list(got[3]) == want, "the track's samples are not the music's"
print(f"capture --music: {count} frames at {rate} Hz equal to the WAV's from {start} s")
PY
}

rows=(
  "mono48.wav 1 1"      # mono at 48 kHz, on both channels
  "stereo44.wav 0.5 1"
  "float44.wav 1.5 1"   # float, ending half-way: silence after it
)
for row in "${rows[@]}"; do
  read -r music from seconds <<<"$row"
  to=$(python3 -c "print($from + $seconds)")
  "$tool" capture "$work/p.blob" --music "$work/$music" --fps 4 --size 16x16 --from "$from" \
    --to "$to" -o "$work/out_$music" >/dev/null 2>"$work/err" || fail "capture --music $music: $(cat "$work/err")"
  compare "$work/out_$music/quenzel.wav" "$work/$music" "$from" "$seconds" || fail "capture --music $music"
done

expect_usage_errors "capture" "capture $work/p.blob -o $work/d --music"
expect_one_line_fatal "a 32 kHz WAV" capture "$work/p.blob" --music "$work/low.wav" -o "$work/refused"
grep -qxF "$work/low.wav: 32000 Hz: the music must be 44100 or 48000 Hz" "$work/err" ||
  fail "a 32 kHz WAV said: $(cat "$work/err")"
[[ -e "$work/refused" ]] && fail "a refused WAV still wrote frames"
# A file cut short in its samples: the data chunk's length against the file.
head -c 1000 "$work/mono48.wav" >"$work/cut.wav"
expect_one_line_fatal "a cut WAV" capture "$work/p.blob" --music "$work/cut.wav" -o "$work/refused"
grep -qF "$work/cut.wav: the file is cut off: its RIFF header counts 288044 bytes, the file holds 1000" \
  "$work/err" || fail "a cut WAV said: $(cat "$work/err")"

# QZ_TOOL_SEES_FFMPEG=0: the tool under test finds no ffmpeg (the Windows
# build under Wine searches the Windows path).
if [[ ${QZ_TOOL_SEES_FFMPEG:-1} == 1 ]] && command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  "$tool" capture "$work/p.blob" --music "$work/mono48.wav" --fps 4 --size 16x16 --to 1 \
    -o "$work/m.mp4" >/dev/null 2>"$work/err" || fail "capture --music to .mp4: $(cat "$work/err")"
  rate=$(ffprobe -v error -select_streams a -show_entries stream=sample_rate -of csv=p=0 "$work/m.mp4")
  [[ $rate == 48000 ]] || fail "the .mp4's sound is at '$rate' Hz, not the WAV's 48000"
else
  echo "skipped the .mp4: ffmpeg is not installed"
fi

finish
