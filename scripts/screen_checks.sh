# Screenshot checks shared by the end-to-end show tests; sourced, not run.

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
