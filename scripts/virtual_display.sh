# Sourced by the scripts that need a window: starts a virtual X display of
# our own (Xvfb picks a free number and writes it, so displays never
# collide), exports DISPLAY and sets xvfb_pid for the caller's clean-up.
# Usage: start_virtual_display WORK_DIR WIDTHxHEIGHT; false when Xvfb did not start.
start_virtual_display() {
  local work=$1 size=$2
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
}

# For the caller's clean-up: stops the program at $preview_pid, if one runs,
# then the display.
stop_virtual_display() {
  [[ -n "${preview_pid:-}" ]] && kill "$preview_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
