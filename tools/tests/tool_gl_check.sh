#!/usr/bin/env bash
# What the driver says of a project's programs, as render, capture and
# profile report it: each row edits a copy of one small maker's project
# (gl_check_project/) and expects its status and the lines it prints on
# standard error, with the source's file and line; the unedited project
# prints nothing. The preview's checking child (check-candidate) says the
# same as render, and writes the blob pack writes only when it passes.
# Usage: tool_gl_check.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
fixture=$(cd "$(dirname "$0")/gl_check_project" && pwd)

# fresh_copy: the fixture in $work/p, as the maker wrote it.
fresh_copy() {
  rm -rf "$work/p"
  cp -r "$fixture" "$work/p"
}

# render_case NAME EDIT STATUS PATTERN...: the copy edited by `sed -i EDIT`
# on FILE (EDIT is "FILE:SCRIPT"), rendered from the source; the status and
# each line of standard error matching the extended regex of the same rank.
render_case() {
  local name=$1 edit=$2 want=$3 status=0 i=0 line
  shift 3
  fresh_copy
  [[ -z $edit ]] || sed -i "${edit#*:}" "$work/p/${edit%%:*}"
  (cd "$work/p" && "$tool" render rings.qzp --time 1 --size 32x18 -o out.png) \
    >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq $want ]] || fail "$name: status $status, not $want: $(cat "$work/err")"
  [[ $(wc -l <"$work/err") -eq $# ]] ||
    fail "$name: $(wc -l <"$work/err") lines, not $#: $(cat "$work/err")"
  for pattern in "$@"; do
    i=$((i + 1))
    line=$(sed -n "${i}p" "$work/err")
    [[ $line =~ ^$pattern$ ]] || fail "$name: line $i is '$line', not /$pattern/"
  done
  if [[ $want -ne 0 && -e "$work/p/out.png" ]]; then fail "$name: wrote a picture all the same"; fi
  check_like_render "$name" "$status" rings.qzp
}

# check_like_render NAME STATUS FILE: check-candidate of FILE in the copy ends
# as render ended, with the same standard error, and writes pack's blob
# only when it passes.
check_like_render() {
  local name=$1 want=$2 file=$3 status=0
  (cd "$work/p" && "$tool" check-candidate "$file" -o checked.blob) >"$work/out" \
    2>"$work/check-err" || status=$?
  [[ $status -eq $want ]] || fail "$name: check-candidate's status $status, not $want"
  cmp -s "$work/err" "$work/check-err" ||
    fail "$name: check-candidate said '$(cat "$work/check-err")', render '$(cat "$work/err")'"
  [[ ! -s "$work/out" ]] || fail "$name: check-candidate printed $(cat "$work/out")"
  if [[ $want -ne 0 ]]; then
    [[ ! -e "$work/p/checked.blob" ]] || fail "$name: check-candidate wrote a blob all the same"
  elif [[ $file == *.qzp ]]; then
    (cd "$work/p" && "$tool" pack "$file" -o packed.blob) >/dev/null 2>&1
    cmp -s "$work/p/checked.blob" "$work/p/packed.blob" || fail "$name: the checked blob is not pack's"
  else
    cmp -s "$work/p/checked.blob" "$work/p/$file" || fail "$name: the checked blob is not the blob"
  fi
  rm -f "$work/p/checked.blob" "$work/p/packed.blob"
  check_command_like_render "$name" "$want" "$file"
}

# check_command_like_render NAME STATUS FILE: the check command of FILE ends
# as render ended, says what render said, prints nothing else and writes
# nothing.
check_command_like_render() {
  local name=$1 want=$2 file=$3 status=0 before
  before=$(cd "$work/p" && find . | sort)
  (cd "$work/p" && "$tool" check "$file") >"$work/out" 2>"$work/check-err" || status=$?
  [[ $status -eq $want ]] || fail "$name: check's status $status, not $want"
  cmp -s "$work/err" "$work/check-err" ||
    fail "$name: check said '$(cat "$work/check-err")', render '$(cat "$work/err")'"
  [[ ! -s "$work/out" ]] || fail "$name: check printed $(cat "$work/out")"
  [[ $(cd "$work/p" && find . | sort) == "$before" ]] || fail "$name: check wrote a file"
}

frag='rings\.qzp:20: the program of shaders/quad\.vert and shaders/rings\.frag does not build'
render_case "the project as written" "" 0
render_case "a missing ';' in the fragment shader" "shaders/rings.frag:s/float(rings);/float(rings)/" 1 \
  "$frag: its fragment shader does not compile" "shaders/rings\.frag:10: error: .*"
# Both programs use the vertex shader: each is named, its log is said once.
render_case "a vertex shader that does not compile" "shaders/quad.vert:s/0.5;/0.5/" 1 \
  "$frag: its vertex shader does not compile" "shaders/quad\.vert:7: error: .*" \
  'rings\.qzp:27: the program of shaders/quad\.vert and shaders/tint\.frag does not build: its vertex shader does not compile'
render_case "a fragment shader without main" "shaders/tint.frag:s/void main/void mian/" 1 \
  'rings\.qzp:27: the program of shaders/quad\.vert and shaders/tint\.frag does not build: it does not link' \
  "rings\.qzp:27: .*main.*"
render_case "a uniform name the shader does not have" "rings.qzp:s/uniform_float radius/uniform_float radious/" 0 \
  "rings\.qzp:22: warning: uniform_float 'radious': the program of line 20 has no active uniform of that name"
render_case "a float op on an int uniform" "rings.qzp:s/uniform_int rings = 3/uniform_float rings = 3/" 0 \
  "rings\.qzp:23: warning: uniform_float 'rings' sets a float, but the program of line 20 declares it as int"
render_case "an int op on a float uniform" "rings.qzp:s/uniform_float tint = 0.8/uniform_int tint = 1/" 0 \
  "rings\.qzp:29: warning: uniform_int 'tint' sets an int, but the program of line 27 declares it as float"
render_case "a uniform before any program" "rings.qzp:s/^  bind_framebuffer 1$/  uniform_float early = 1/" 0 \
  "rings\.qzp:19: warning: uniform_float 'early' comes before any program: it sets nothing"

# check --werror: a warning of pack's or of the driver's fails at its line,
# and the last line says why; a clean project passes.
werror_case() {
  local name=$1 edit=$2 warning=$3 status=0
  fresh_copy
  [[ -z $edit ]] || sed -i "${edit#*:}" "$work/p/${edit%%:*}"
  (cd "$work/p" && "$tool" check rings.qzp --werror) >"$work/out" 2>"$work/err" || status=$?
  if [[ -z $warning ]]; then
    [[ $status -eq 0 && ! -s "$work/err" ]] || fail "$name: check --werror: $(cat "$work/err")"
    return
  fi
  [[ $status -eq 1 ]] || fail "$name: check --werror's status $status"
  [[ $(head -n1 "$work/err") =~ ^$warning$ ]] || fail "$name: check --werror said $(cat "$work/err")"
  [[ $(tail -n1 "$work/err") =~ werror ]] || fail "$name: check --werror ends $(tail -n1 "$work/err")"
}
werror_case "the project as written" "" ""
werror_case "a misspelled uniform" "rings.qzp:s/uniform_float radius/uniform_float radious/" \
  "rings\.qzp:22: warning: uniform_float 'radious': .*"
werror_case "a track that nothing reads" "rings.qzp:\$a key unread cue 0 = 1" \
  "rings\.qzp:37: warning: .*\[unread-track\]"

# A blob alone names ops and assets by number.
fresh_copy
sed -i 's/float(rings);/float(rings)/' "$work/p/shaders/rings.frag"
"$tool" pack "$work/p/rings.qzp" -o "$work/broken.blob" >/dev/null
status=0
"$tool" render "$work/broken.blob" --time 1 --size 32x18 -o "$work/b.png" 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "a broken blob: status $status"
[[ $(head -n1 "$work/err") == "op 11: the program of asset 1001 and asset 1002 does not build: its fragment shader does not compile" ]] ||
  fail "a broken blob: $(head -n1 "$work/err")"
[[ $(sed -n 2p "$work/err") =~ ^asset\ 1002:10:\ error: ]] || fail "a broken blob's log: $(sed -n 2p "$work/err")"
cp "$work/broken.blob" "$work/p/broken.blob"
check_like_render "a broken blob" 1 broken.blob
fresh_copy
sed -i 's/uniform_float radius/uniform_float radious/' "$work/p/rings.qzp"
"$tool" pack "$work/p/rings.qzp" -o "$work/typo.blob" >/dev/null
"$tool" render "$work/typo.blob" --time 1 --size 32x18 -o "$work/t.png" 2>"$work/err" ||
  fail "a blob with a misspelled uniform did not render"
[[ $(cat "$work/err") == "op 13: warning: uniform_float 'radious': the program of op 11 has no active uniform of that name" ]] ||
  fail "a blob's uniform warning: $(cat "$work/err")"
cp "$work/typo.blob" "$work/p/typo.blob"
check_like_render "a blob with a misspelled uniform" 0 typo.blob
# A blob the engine cannot build: the engine's own message, as jit gives it.
head -c 40 "$work/typo.blob" >"$work/p/short.blob"
status=0
"$tool" jit "$work/p/short.blob" --program frame >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 1 && -s "$work/err" ]] || fail "jit of a cut blob: status $status"
(cd "$work/p" && "$tool" check-candidate short.blob -o checked.blob) 2>"$work/check-err" && fail "a cut blob passed the check"
cmp -s "$work/err" "$work/check-err" ||
  fail "a cut blob: check-candidate said '$(cat "$work/check-err")', jit '$(cat "$work/err")'"
[[ ! -e "$work/p/checked.blob" ]] || fail "a cut blob: check-candidate wrote a blob all the same"

# capture and profile stop on the same shader, before a frame or a folder.
fresh_copy
sed -i 's/float(rings);/float(rings)/' "$work/p/shaders/rings.frag"
for command in "capture --fps 2 --from 0 --to 1 --size 16x9 -o frames" "profile --size 16x9 --frames 1"; do
  status=0
  # shellcheck disable=SC2086  # the command is split into its arguments on purpose
  (cd "$work/p" && "$tool" ${command%% *} rings.qzp ${command#* }) >"$work/out" 2>"$work/err" ||
    status=$?
  [[ $status -eq 1 ]] || fail "${command%% *} of a broken shader: status $status"
  grep -q "^$frag: its fragment shader does not compile$" "$work/err" ||
    fail "${command%% *} of a broken shader: $(cat "$work/err")"
  [[ ! -s "$work/out" ]] || fail "${command%% *} of a broken shader printed a table"
done
[[ ! -e "$work/p/frames" ]] || fail "capture of a broken shader made its folder"

# The show itself is as clean as the fixture.
"$tool" render --time 12 --size 32x18 -o "$work/show.png" 2>"$work/err" >/dev/null ||
  fail "render of the show"
[[ ! -s "$work/err" ]] || fail "render of the show warned: $(cat "$work/err")"
# Without FILE the check takes the embedded project, whose blob extract writes.
"$tool" check-candidate -o "$work/show-checked.blob" >/dev/null 2>"$work/err" || fail "check-candidate of the show"
"$tool" extract -o "$work/show.blob" >/dev/null
cmp -s "$work/show-checked.blob" "$work/show.blob" || fail "the show's checked blob is not extract's"

finish
