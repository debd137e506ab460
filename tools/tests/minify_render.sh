#!/usr/bin/env bash
# pack --minify draws what pack draws: the show's source and the example
# project, each packed both ways, rendered at several moments of the show;
# the two frames of each moment must agree in every pixel, and neither may
# be black. The minified blob packs without a warning and is the smaller.
# Usage: minify_render.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)

# The mean of a picture's pixels, 0 to 1.
mean() { convert "$1" -colorspace gray -format '%[fx:mean]' info:; }

# same_frames NAME SOURCE TIME...: one project at each TIME, both ways.
same_frames() {
  local name=$1 source=$2 t differ
  shift 2
  "$tool" pack "$source" -o "$work/$name.blob" >/dev/null 2>"$work/err" ||
    { fail "$name: pack: $(cat "$work/err")"; return; }
  "$tool" pack "$source" -o "$work/$name-min.blob" --minify >/dev/null 2>"$work/err" ||
    { fail "$name: pack --minify: $(cat "$work/err")"; return; }
  [[ ! -s "$work/err" ]] || fail "$name: pack --minify said: $(cat "$work/err")"
  local plain small
  plain=$(stat -c %s "$work/$name.blob")
  small=$(stat -c %s "$work/$name-min.blob")
  echo "$name: $plain bytes, minified $small"
  (( small < plain )) || fail "$name: the minified blob is not smaller ($small, $plain)"
  for t in "$@"; do
    "$tool" render "$work/$name.blob" --time "$t" --size 96x54 -o "$work/a.png" >/dev/null
    "$tool" render "$work/$name-min.blob" --time "$t" --size 96x54 -o "$work/b.png" >/dev/null
    # The number of pixels that differ, in any channel by any amount.
    differ=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
    [[ $differ == 0 ]] || fail "$name at $t s: $differ pixels differ"
    python3 -c "import sys; sys.exit(0 if $(mean "$work/a.png") > 0.02 else 1)" ||
      fail "$name at $t s: the frame is black"
  done
}

same_frames show "$root/content/quenzel.qzp" 2 8 15 25 31
same_frames rings "$root/examples/rings/rings.qzp" 1.5 4 7.5 10.5
finish
