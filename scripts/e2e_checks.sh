# Checks shared by the end-to-end show tests (e2e_show.sh, e2e_show_windows.sh);
# sourced, not run. The sourcing script defines fail MESSAGE.

now() { date +%s.%N; }
seconds_since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$(now)"; }

# Colour statistics of a screenshot region: the backdrop alone is one flat
# colour, the scene has many.
region_has_scene() {
  local png=$1 crop=$2 colours deviation
  colours=$(convert "$png" -crop "$crop" +repage -format '%k' info:)
  deviation=$(convert "$png" -crop "$crop" +repage -colorspace gray \
    -format '%[fx:standard_deviation]' info:)
  echo "screenshot region $crop: $colours colours, grey deviation $deviation"
  python3 -c "import sys; sys.exit(0 if int(sys.argv[1]) >= 64 and float(sys.argv[2]) > 0.02 else 1)" \
    "$colours" "$deviation"
}

# The whole screen, and the region right of and above an 800x600 corner, must
# show the scene: else the show draws at the size it assumes before the
# window reports its own.
shot_is_more_than_backdrop() {
  region_has_scene "$1" 1920x1080+0+0 && region_has_scene "$1" 1120x480+800+0
}

# take_shot OUT.png SCRATCH_DIR: the whole X screen.
take_shot() {
  xwd -root -silent >"$2/shot.xwd" 2>/dev/null || return 1
  convert "xwd:$2/shot.xwd" "$1" 2>/dev/null
}

# watch_for_scene PID WORK: a screenshot every two seconds while PID runs,
# until one shows the scene over the whole screen (kept as WORK/shown.png);
# false when none did. The first frames can take seconds each under a
# software renderer.
watch_for_scene() {
  local pid=$1 work=$2
  sleep 6
  while kill -0 "$pid" 2>/dev/null; do
    if take_shot "$work/shot.png" "$work" && shot_is_more_than_backdrop "$work/shot.png"; then
      cp "$work/shot.png" "$work/shown.png"
      return 0
    fi
    sleep 2
  done
  return 1
}

# play_whole_show WORK COMMAND...: runs the show to its end, its output in
# WORK/run1.out and WORK/run1.err, watching for the scene meanwhile; sets
# `status`, `elapsed` (seconds from its start) and `shown` (yes or no).
play_whole_show() {
  local work=$1 start pid
  shift
  start=$(now)
  "$@" >"$work/run1.out" 2>"$work/run1.err" &
  pid=$!
  shown=no
  watch_for_scene "$pid" "$work" && shown=yes
  status=0
  wait "$pid" || status=$?
  elapsed=$(seconds_since "$start")
}

# end_with_escape PID START SHOW_SECONDS ERRORS: waits for the show's window,
# presses Escape and checks that the show PID (started at START, its standard
# error in the file ERRORS) then ends at once, with status 0.
end_with_escape() {
  local pid=$1 start=$2 length=$3 errors=$4 window= pressed status=0
  for _ in $(seq 300); do
    window=$(xdotool search --name '^quenzel$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$window" ]] || fail "the show's window did not appear"
  sleep 3
  xdotool key Escape
  pressed=$(now)
  # The frame in which Escape arrives is still drawn, and a software renderer
  # takes seconds for a 1920x1080 frame.
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the show did not end within 20 s of Escape"
  fi
  wait "$pid" || status=$?
  echo "ended with status $status, $(seconds_since "$pressed") s after Escape," \
    "$(seconds_since "$start") s after its start"
  [[ $status -eq 0 ]] || fail "the show exited with $status after Escape: $(cat "$errors")"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) - 3 else 1)" \
    "$(seconds_since "$start")" "$length" ||
    fail "the Escape run lasted about as long as the show"
}
