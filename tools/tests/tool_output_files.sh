#!/usr/bin/env bash
# Every output file of quenzel-tool written whole or not at all: a write cut
# short by a file-size limit leaves the good file that stood there, a planted
# symlink is refused and what it names kept, a command never writes over its
# own input, and a capture to .mp4 leaves no work folder behind when it stops.
# Usage: tool_output_files.sh QUENZEL_TOOL RELIABILITY_INPUTS
source "$(dirname "$0")/tool_checks.sh"
inputs=$(realpath "$2")
project=$(realpath "$(dirname "$0")/preview_project/preview.qzp")
show_source=$(realpath "$(dirname "$0")/../../content/quenzel.qzp")   # packs to 37 KB

# expect_stop WHAT MESSAGE ARG...: status 1 and exactly MESSAGE on standard error.
expect_stop() {
  local what=$1 message=$2 status=0
  shift 2
  "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 1 ]] || fail "$what exited $status, not 1"
  [[ "$(cat "$work/err")" == "$message" ]] || fail "$what printed '$(cat "$work/err")', not '$message'"
}

# only_files DIR NAME...: DIR holds exactly these names (no temporary left).
only_files() {
  local dir=$1 want=
  shift
  [[ $# -gt 0 ]] && want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [[ "$(cd "$dir" && ls -A | sort | tr '\n' ' ')" == "$want" ]] ||
    fail "$dir holds $(cd "$dir" && ls -A | tr '\n' ' '), not $*"
}

# 1. A file-size limit (in 1024-byte blocks) cuts each write short; the good
#    file stays, byte for byte, and nothing is left beside it.
mkdir "$work/good"
"$tool" pack "$show_source" -o "$work/good/p.blob" >/dev/null
"$tool" audio --seconds 0.5 -o "$work/good/a.wav"
cp "$work/good/p.blob" "$work/good/e.blob"
sums=$(cd "$work/good" && sha256sum p.blob a.wav e.blob)
limited() { (ulimit -f 1; "$tool" "$@"); }
for row in "pack $show_source -o $work/good/p.blob" "audio --seconds 2 -o $work/good/a.wav" \
           "extract -o $work/good/e.blob"; do
  status=0
  # shellcheck disable=SC2086  # the row is split into its arguments on purpose
  limited $row >"$work/out" 2>"$work/err" || status=$?
  if [[ $row == extract* && $status -eq 2 ]]; then continue; fi   # no embedded project
  [[ $status -eq 1 ]] || fail "'$row' under a size limit exited $status, not 1"
  grep -qx "cannot write .*: File too large" "$work/err" ||
    fail "'$row' under a size limit printed '$(cat "$work/err")'"
done
[[ "$(cd "$work/good" && sha256sum p.blob a.wav e.blob)" == "$sums" ]] ||
  fail "a write cut short changed the file that stood there"
only_files "$work/good" p.blob a.wav e.blob

# 2. No output over an input: the source itself, a file it names, a blob read.
mkdir "$work/src"
cp -r "$(dirname "$project")/." "$work/src/"
src_sum=$(sha256sum "$work/src/preview.qzp" "$work/src/shaders/flat.frag")
expect_stop "pack over its source" \
  "refusing to write over the input $work/src/preview.qzp" \
  pack "$work/src/preview.qzp" -o "$work/src/preview.qzp"
expect_stop "pack over a file its source names" \
  "refusing to write over the input $work/src/shaders/flat.frag" \
  pack "$work/src/preview.qzp" -o "$work/src/shaders/flat.frag"
[[ "$(sha256sum "$work/src/preview.qzp" "$work/src/shaders/flat.frag")" == "$src_sum" ]] ||
  fail "pack replaced one of its inputs"
"$tool" pack "$work/src/preview.qzp" -o "$work/src/p.blob" >/dev/null
cp "$work/src/p.blob" "$work/src/kept.blob"
# A blob is known by its magic whatever its name, so one named *.png stands
# where render's picture would go.
cp "$work/src/p.blob" "$work/src/blob.png"
expect_stop "render over its blob" "refusing to write over the input $work/src/blob.png" \
  render "$work/src/blob.png" --time 0 --size 8x8 -o "$work/src/blob.png"
cmp -s "$work/src/blob.png" "$work/src/kept.blob" || fail "render replaced its blob"
rm "$work/src/blob.png"

# 3. Planted symlinks: refused before anything is drawn, what they name kept.
echo "keep me" >"$work/victim"
ln -s "$work/victim" "$work/link.png"
expect_stop "render through a symlink" "refusing to write through the symlink $work/link.png" \
  render "$work/src/p.blob" --time 0 --size 8x8 -o "$work/link.png"
ln -s "$work/victim" "$work/link.blob"
expect_stop "pack through a symlink" "refusing to write through the symlink $work/link.blob" \
  pack "$work/src/preview.qzp" -o "$work/link.blob"
for planted in quenzel.wav frame_000001.png; do
  mkdir -p "$work/cap-$planted"
  ln -s "$work/victim" "$work/cap-$planted/$planted"
  expect_stop "capture with $planted planted" \
    "refusing to write through the symlink $work/cap-$planted/$planted" \
    capture "$work/src/p.blob" --fps 2 --size 8x8 --from 0 --to 1.5 -o "$work/cap-$planted"
  [[ ! -e "$work/cap-$planted/frame_000000.png" ]] || fail "capture drew before refusing $planted"
done
[[ "$(cat "$work/victim")" == "keep me" ]] || fail "a write went through a planted symlink"

# A frame that cannot be written mid-capture (a folder stands in its place):
# the progress line, where one is drawn, is ended before the one-line message.
mkdir -p "$work/cap-folder/frame_000001.png"
status=0
"$tool" capture "$work/src/p.blob" --fps 2 --size 8x8 --from 0 --to 1.5 -o "$work/cap-folder" \
  >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "capture over a folder exited $status, not 1"
[[ "$(tail -n1 "$work/err")" == "cannot write $work/cap-folder/frame_000001.png: Is a directory" ]] ||
  fail "the message did not stand on its own line: $(cat -A "$work/err")"
[[ -f "$work/cap-folder/frame_000000.png" ]] || fail "the capture stopped before its first frame"

# A pipe is written as it stands, not replaced by a file.
mkfifo "$work/pipe.png"
cat "$work/pipe.png" >"$work/from-pipe.png" &
reader=$!
# A render that fails leaves the reader waiting: it is ended then.
"$tool" render "$work/src/p.blob" --time 0 --size 8x8 -o "$work/pipe.png" 2>"$work/err" ||
  { fail "render into a pipe: $(cat "$work/err")"; kill "$reader" 2>/dev/null; }
wait "$reader"
[[ -p "$work/pipe.png" ]] || fail "render replaced the pipe with a file"
[[ "$(head -c 4 "$work/from-pipe.png" | od -An -c | tr -d ' ')" == "211PNG" ]] ||
  fail "the pipe carried no PNG"
if ls -A "$work" | grep -q 'partial'; then fail "a temporary file was left beside the pipe"; fi

# 4. capture to .mp4: a build error (a frame left open) stops it, and its
#    work folder in the temporary folder goes with it.
if command -v ffmpeg >/dev/null; then
  mkdir "$work/tmp"
  status=0
  TMPDIR="$work/tmp" "$tool" capture "$inputs/open-frame.blob" --fps 2 --size 8x8 \
    -o "$work/v.mp4" >/dev/null 2>"$work/err" || status=$?
  [[ $status -eq 1 ]] || fail "capture of a broken blob exited $status, not 1"
  [[ "$(cat "$work/err")" == "op 0: the op program ends inside the frame opened at op 0" ]] ||
    fail "capture of a broken blob printed '$(cat "$work/err")'"
  only_files "$work/tmp"
  [[ ! -e "$work/v.mp4" ]] || fail "a failed capture left $work/v.mp4"
else
  echo "note: ffmpeg is not installed; the .mp4 work folder case is skipped"
fi
finish
