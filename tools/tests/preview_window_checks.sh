# Checks shared by the preview's window tests (preview_loop.sh on Linux,
# preview_windows.sh under Wine); sourced, not run, by preview_harness.sh,
# which defines fail MESSAGE and sets work (the scratch folder, where the
# preview's standard error goes to err) and preview_pid. The test script
# sets window_name (the file name that the window's title starts with).

# Waits (up to a minute, for slow machines) until the command succeeds.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$preview_pid" 2>/dev/null || fail "the preview ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what within a minute"
}

window=
find_window() {
  window=$(xdotool search --name "^${window_name//./\\.}  " 2>/dev/null | head -n1) &&
    [[ -n $window ]]
}
title() { xdotool getwindowname "$window"; }
title_has() { [[ $(title) == *"$1"* ]]; }
builds() { grep -c '^preview: build ' "$work/err" || true; }
has_builds() { [[ $(builds) -ge $1 ]]; }
said() { grep -qF -- "$1" "$work/err"; }
# Keys go to the window itself, which needs no focus.
press() {
  local alive=no
  xdotool key --window "$window" "$@" 2>>"$work/xdotool.log" && return 0
  kill -0 "$preview_pid" 2>/dev/null && alive=yes
  fail "the window took no keys ($*): $(tail -n3 "$work/xdotool.log"); the preview runs: $alive"
}

# Escape ends the preview, with status 0.
stop_preview() {
  press Escape
  local status=0
  wait "$preview_pid" || status=$?
  preview_pid=
  [[ $status -eq 0 ]] || fail "the preview exited with $status"
}

shot() { import -window "$window" "$1"; }
# The colour in the middle of the window, as "R,G,B".
colour() {
  shot "$work/shot.png"
  convert "$work/shot.png" -gravity center -crop 1x1+0+0 +repage -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
colour_is() { [[ $(colour) == "$1" ]]; }
