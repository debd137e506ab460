# shellcheck shell=bash
# The frame of the preview's test scripts, on Linux (a virtual display of
# their own) and under Wine (the display of scripts/test_windows.sh);
# sourced, not run. Sourcing it makes work, the run's scratch folder, and a
# clean-up at exit that stops what the script started (a sound recorder at
# parec_pid, the preview at preview_pid, Xvfb at xvfb_pid) and removes work,
# or keeps it and names it when the variable named by keep_variable
# (KEEP_PREVIEW unless the script set another) is set. It then sources the
# window checks, preview_window_checks.sh, which use window_name.
# fail MESSAGE prints the message (after fail_prefix, when the script set
# one) and the preview's standard error, $work/err, and exits 1.

harness_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$harness_here/../../scripts/virtual_display.sh"
work=$(mktemp -d)
xvfb_pid=
preview_pid=
parec_pid=
keep_variable=${keep_variable:-KEEP_PREVIEW}
cleanup() {
  [[ -n "$parec_pid" ]] && kill "$parec_pid" 2>/dev/null || true
  stop_virtual_display
  [[ -n "${!keep_variable:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: ${fail_prefix:-}$*" >&2
  [[ -f "$work/err" ]] && sed 's/^/  preview: /' "$work/err" >&2
  exit 1
}
source "$harness_here/preview_window_checks.sh"

# Linux: skips the test (status 77) unless each program given is installed,
# then opens a 640x480 virtual display and sends the preview's sound to
# SDL's audio driver DRIVER. Usage: open_display DRIVER PROGRAM...
open_display() {
  local driver=$1 program
  shift
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
  done
  start_virtual_display "$work" 640x480 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export SDL_AUDIODRIVER=$driver
  # Under AddressSanitizer: the GL driver keeps allocations for the life of
  # the process and is unloaded before the leak check, which then reports
  # what it cannot name. Address and undefined-behaviour checks stay on.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Linux, on SDL's disk driver: starts the tool at $tool on the small project's
# copy, $work/project/preview.qzp, in a 96x64 window with its sound written
# to $work/NAME.raw, and waits for the window and the first build.
# Usage: start_disk_preview NAME [OPTION...]
start_disk_preview() {
  : >"$work/err"
  export SDL_DISKAUDIOFILE="$work/$1.raw"
  shift
  "$tool" preview "$work/project/preview.qzp" --size 96x64 "$@" >"$work/out" 2>>"$work/err" &
  preview_pid=$!
  wait_for "window" find_window
  wait_for "first build" has_builds 1
}

# Wine: sets win (the Windows build's folder), wine64 and exe, the tool's
# .exe, which must be there. Usage: use_wine_build WIN_BUILD WINE64
use_wine_build() {
  win=$(realpath "$1")
  wine64=$2
  exe=$win/tools/quenzel-tool.exe
  [[ -f "$exe" ]] || { echo "FAIL: no $exe"; exit 1; }
}

# Wine: starts the tool's preview of FILE in FILE's folder, on its bare
# name (the window's title starts with it), and waits for the window and
# the first build. Usage: start_wine_preview FILE [OPTION...]
start_wine_preview() {
  local file=$1
  shift
  window_name=$(basename "$file")
  : >"$work/err"
  (cd "$(dirname "$file")" && exec "$wine64" "$exe" preview "$window_name" "$@") \
    >"$work/out" 2>"$work/err" &
  preview_pid=$!
  wait_for "window" find_window
  wait_for "first build" has_builds 1
}
