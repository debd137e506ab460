#!/usr/bin/env bash
# quenzel-tool render and capture on the embedded show: usage errors, the PNG
# they write, the frames and sound track of a capture, and the .mp4 path.
# Usage: tool_render_capture.sh QUENZEL_TOOL
#   (QUENZEL_TOOL may be a wrapper that runs another build of the tool)
source "$(dirname "$0")/tool_checks.sh"

# Each row: the arguments of one call that must be refused with status 2
# before anything is rendered.
usage_rows=(
  "render -o $work/x.png"
  "render --time soon -o $work/x.png"
  "render --time 1"
  "render --time 1 --size 0x5 -o $work/x.png"
  "render --time 1 --size 20000x10 -o $work/x.png"
  "render --time 1 --size 64 -o $work/x.png"
  "render --time 1 --bogus -o $work/x.png"
  "render a.blob b.blob --time 1 -o $work/x.png"
  "render --time"
  "capture"
  "capture --fps 0 -o $work/d"
  "capture --fps 2.5 -o $work/d"
  "capture --from 5 --to 4 -o $work/d"
  "capture --from -1 -o $work/d"
  "capture --to nan -o $work/d"
)
expect_usage_errors "" "${usage_rows[@]}"

# A blob that is not a project: the system's own one-line fatal message.
printf 'junk' >"$work/junk.blob"
expect_one_line_fatal "a malformed blob" render "$work/junk.blob" --time 1 -o "$work/junk.png"
[[ -e "$work/junk.png" ]] && fail "a malformed blob still wrote a picture"

# PNG header facts: width, height, bit depth, colour type (2 = RGB).
png_facts() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
print(w, h, depth, colour)
PY
}

# render: an 8-bit RGB picture of the asked size; "--time -3" is a value.
"$tool" render --time 12 --size 64x36 -o "$work/t12.png" >/dev/null
[[ $(png_facts "$work/t12.png") == "64 36 8 2" ]] || fail "render wrote $(png_facts "$work/t12.png")"
"$tool" render --size 8x8 --time -3 -o "$work/neg.png" >/dev/null || fail "render --time -3 failed"

# capture into a directory, over the show's last second at 4 fps: frames at
# whole quarters from FROM on, up to the one whose time reaches the sync
# table's last row (120 rows a second), which ends the show.
rows=$("$tool" inspect | python3 -c 'import json, sys; print(json.load(sys.stdin)["sync"]["rows"])')
read -r from want_frames < <(python3 - "$rows" <<'PY'
import math, sys
rows = int(sys.argv[1])
end = max(rows - 1, 0) / 120
start = max(math.floor(end) - 1, 0)
i = 0
while rows != 0 and rows - 1 > math.floor((start + i / 4) * 120):
    i += 1
print(start, i + 1)
PY
)
"$tool" capture --fps 4 --size 32x18 --from "$from" -o "$work/cap" >/dev/null 2>"$work/progress"
frames=$(find "$work/cap" -name 'frame_*.png' | wc -l)
[[ $frames -eq $want_frames ]] || fail "capture to the end wrote $frames frames, not $want_frames"
[[ -f "$work/cap/frame_000000.png" ]] || fail "capture numbers its frames from frame_000000.png"
[[ $(png_facts "$work/cap/frame_000000.png") == "32 18 8 2" ]] || fail "capture frames are not 32x18 RGB"
grep -q "$want_frames/$want_frames frames" "$work/progress" ||
  fail "capture showed no progress on standard error"

# Its sound track is the show's output stream as the preview plays it from FROM
# on (`audio --from`: positioned there, not mixed through), as long as its frames.
"$tool" audio --from "$from" --seconds "$((want_frames / 4 + 2))" -o "$work/full.wav"
python3 - "$work/cap/quenzel.wav" "$work/full.wav" "$from" "$want_frames" <<'PY' ||
import struct, sys
def samples(path):
    wav = open(path, "rb").read()
    assert struct.unpack_from("<H", wav, 20)[0] == 3, "not IEEE float"
    assert struct.unpack_from("<HI", wav, 22) == (2, 44100), "not stereo at 44100 Hz"
    at = 12
    while wav[at:at + 4] != b"data":
        at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
    return wav[at + 8:at + 8 + struct.unpack_from("<I", wav, at + 4)[0]]
track, full = samples(sys.argv[1]), samples(sys.argv[2])
start = 0
frames = int(sys.argv[4])
assert len(track) == (frames * 44100 // 4) * 8, f"{len(track)} bytes of sound"
assert track == full[start:start + len(track)], "not the stream from FROM on"
PY
  fail "the capture's sound track"

# --to stops before its time: 10 and 10.25 at 4 fps before 10.5.
"$tool" capture --fps 4 --size 16x9 --from 10 --to 10.5 -o "$work/part" >/dev/null 2>&1
frames=$(find "$work/part" -name 'frame_*.png' | wc -l)
[[ $frames -eq 2 ]] || fail "capture --to 10.5 wrote $frames frames, not 2"

# .mp4 without ffmpeg on the search path: a fatal stop before any rendering.
status=0
PATH="$work/empty" "$tool" capture --fps 4 --size 16x9 --from "$from" -o "$work/v.mp4" \
  >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "capture to .mp4 without ffmpeg exited $status, not 1"
grep -q 'ffmpeg is not installed' "$work/err" || fail "no word about ffmpeg: $(cat "$work/err")"

# With ffmpeg (the set-up installs it): one file with a video stream of the
# captured frames and a sound stream, as long as the frames at 4 fps. A name
# with a space and a leading dash stays a file name. QZ_TOOL_SEES_FFMPEG=0
# says that the tool cannot run this system's ffmpeg (a Windows build under Wine).
if [[ ${QZ_TOOL_SEES_FFMPEG:-1} != 1 ]]; then
  echo "note: the .mp4 path is not tried: this tool cannot run the system's ffmpeg"
elif command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  (cd "$work" && "$tool" capture --fps 4 --size 16x10 --from "$from" -o "-clip one.mp4" \
    >/dev/null 2>&1) ||
    fail "capture to .mp4 failed"
  video="$work/-clip one.mp4"
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "file:$video" |
    sort | tr '\n' ' ')
  [[ $streams == "audio video " ]] || fail "the .mp4 holds '$streams'"
  counted=$(ffprobe -v error -select_streams v:0 -count_frames \
    -show_entries stream=nb_read_frames -of csv=p=0 "file:$video")
  [[ $counted -eq $want_frames ]] || fail "the .mp4 holds $counted frames, not $want_frames"
  stream_length() {
    ffprobe -v error -select_streams "$1" -show_entries stream=duration -of csv=p=0 "file:$video"
  }
  video_length=$(stream_length v:0)
  audio_length=$(stream_length a:0)
  echo "mp4: $counted frames, video $video_length s, sound $audio_length s"
  # Both streams last the frames' time; AAC pads the sound by under a frame of its own.
  python3 -c "import sys; t = int(sys.argv[3]) / 4; sys.exit(0 if abs(float(sys.argv[1]) - t) < 0.01 and abs(float(sys.argv[2]) - t) < 0.05 else 1)" \
    "$video_length" "$audio_length" "$want_frames" ||
    fail "the .mp4 lasts $video_length s (video) and $audio_length s (sound), not $want_frames frames at 4 fps"
else
  fail "ffmpeg and ffprobe are not installed (scripts/packages.txt lists ffmpeg)"
fi

finish
