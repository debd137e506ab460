#!/usr/bin/env bash
# The ASan-built show on a virtual display, ended by Escape after its first
# seconds: it exits with status 0 and LeakSanitizer reports nothing at its
# exit but what scripts/lsan.supp names.
#
# The GL driver (Mesa's swrast_dri.so, loaded and unloaded by SDL) is kept
# loaded: once it is unmapped at exit, the blocks that its own globals held
# look leaked (128 bytes and two of 56), which is no leak of the driver nor
# of ours.
# Usage: asan_show.sh BUILD_ASAN. Exits 77 (skipped) without Xvfb or the show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quenzel=$(realpath "$1")/app/quenzel
for program in Xvfb xdotool python3; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
[[ -x "$quenzel" ]] || { echo "skipped: no ASan-built show at $quenzel"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$root/scripts/e2e_checks.sh"
show_display "$work" 1280x720
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"

driver=$(ls /usr/lib/*/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so 2>/dev/null | head -n1 || true)
preload=()
if [[ -n "$driver" ]]; then
  # The ASan runtime then no longer comes first among the libraries.
  preload=(env LD_PRELOAD="$driver")
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=1"

length=$(show_length "$(realpath "$1")/tools/quenzel-tool")
start=$(now)
"${preload[@]}" "$quenzel" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
end_with_escape "$pid" "$start" "$length" "$work/err.txt"
if grep -q "LeakSanitizer" "$work/err.txt"; then
  fail "leaks at the show's exit: $(cat "$work/err.txt")"
fi
echo "the ASan-built show ended by Escape with no leak;" \
  "$(grep -E '^ +[0-9]+ +[0-9]+ ' "$work/err.txt" | awk '{s += $2} END {print s + 0}') bytes suppressed"
