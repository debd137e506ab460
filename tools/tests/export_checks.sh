#!/usr/bin/env bash
# quenzel-tool export's refusals: a project whose run would stop the show
# (a shader that does not compile, a call of a missing label, a run past
# the work bound), a warning under --werror, a program past --max-size and a
# missing engine each end with status 1 and one message at the project's
# line, and nothing is written; the example exports for Linux, runs as the
# show and carries the project's blob. Usage: export_checks.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
example=$(cd "$(dirname "$0")/../../examples/rings" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# refused NAME EDIT PATTERN [OPTION...]: the example, edited by `sed -i EDIT`
# on FILE (EDIT is "FILE:SCRIPT"), is refused with status 1, the last line
# of standard error matching the extended regex PATTERN, and no program.
refused() {
  local name=$1 edit=$2 pattern=$3 status=0 last
  shift 3
  rm -rf "$work/p" "$work/out.bin"
  mkdir -p "$work/p"
  cp -r "$example/." "$work/p"
  [[ -z $edit ]] || sed -i "${edit#*:}" "$work/p/${edit%%:*}"
  (cd "$work/p" && "$tool" export rings.qzp -o "$work/out.bin" "$@") >"$work/out" 2>"$work/err" ||
    status=$?
  last=$(tail -n1 "$work/err")
  [[ $status -eq 1 ]] || fail "$name: status $status, not 1: $(cat "$work/err")"
  [[ $last =~ ^$pattern$ ]] || fail "$name: '$last', not /$pattern/"
  [[ ! -e "$work/out.bin" ]] || fail "$name: a program was written all the same"
}

refused "a fragment shader that does not compile" "shaders/rings.frag:s/;\$//" \
  'shaders/rings\.frag:[0-9]+: error: .*'
grep -q '^rings\.qzp:30: the program of shaders/quad\.vert and shaders/rings\.frag does not build' \
  "$work/err" || fail "the broken shader is not named at its program's line: $(cat "$work/err")"
refused "a call of a missing label" "rings.qzp:s/call Post/call Poster/" \
  "rings\.qzp:22: call of 'Poster', which no label defines"
# 24 labels, each calling the next twice: 2^24 runs of the last one's body.
mkdir -p "$work/fan"
cp -r "$example/." "$work/fan"
sed -i 's/^  call Post$/  call Post\n  call Fan0/' "$work/fan/rings.qzp"
for i in $(seq 0 23); do
  printf 'label Fan%d\nenter\n  call Fan%d\n  call Fan%d\nleave\n' "$i" $((i + 1)) $((i + 1))
done >>"$work/fan/rings.qzp"
printf 'label Fan24\nenter\n  nop\nleave\n' >>"$work/fan/rings.qzp"
example=$work/fan refused "a run past the work bound" "" \
  'rings\.qzp:[0-9]+: .*past the limit of 4194304 op steps'
refused "a warning, under --werror" "rings.qzp:s/^key glow cue 0/key gloom cue 0 = 1\nkey glow cue 0/" \
  'rings\.qzp: 1 warnings?, which --werror makes errors' --werror
refused "a program past --max-size" "" \
  'export: .*out\.bin would be [0-9]+ bytes, [0-9]+ more than --max-size 1000' --max-size 1000
refused "no engine" "" \
  'export: no Linux engine at /nowhere/linux/quenzel: build the show beside the tool \(.*\)' \
  --engines /nowhere
refused "no Windows engine" "" \
  'export: no Windows engine at /nowhere/windows/quenzel-engine\.exe: install MinGW-w64 .*' \
  --engines /nowhere --platform windows
expect_usage_errors "export" "export" "export $example/rings.qzp" \
  "export $example/rings.qzp -o x --platform mac" "export $example/rings.qzp -o x --max-size lots"

# The example for Linux: a program, whose blob is the project's, that plays
# as the show (tools/tests/export_program.sh runs it on a display).
"$tool" pack "$example/rings.qzp" -o "$work/rings.blob" >/dev/null
"$tool" export "$example/rings.qzp" -o "$work/rings" >"$work/out" 2>"$work/err" ||
  fail "export of the example: $(cat "$work/err")"
grep -Eq "^exported $work/rings for Linux: [0-9]+ bytes, the engine [0-9]+ and the content [0-9]+$" \
  "$work/out" || fail "export said '$(cat "$work/out")'"
[[ -x "$work/rings" ]] || fail "the exported program cannot be run"
python3 - "$work/rings" "$work/rings.blob" <<'PY' || fail "the program does not end with the project's blob"
import sys
program, blob = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
section = b"qzbl" + len(blob).to_bytes(4, "little") + blob
section += bytes(-len(section) % 16)
sys.exit(0 if program.endswith(section) else 1)
PY
# A blob exports as its source does.
"$tool" export "$work/rings.blob" -o "$work/rings-from-blob" >/dev/null 2>"$work/err" ||
  fail "export of the example's blob: $(cat "$work/err")"
cmp -s "$work/rings" "$work/rings-from-blob" || fail "the blob's program differs from the source's"
finish
