#!/usr/bin/env bash
# quenzel-tool's command line as a maker meets it: help for each command,
# usage errors that say what was wrong, --name=value, a project source
# wherever a FILE is taken, eval --text, sample by track name, inspect
# --names, jit --listing, render's .png names and capture's progress in a
# log. Usage: tool_command_line.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"
cp -r "$(dirname "$0")/gl_check_project" "$work/p"
src=$work/p/rings.qzp
"$tool" pack "$src" -o "$work/rings.blob" >/dev/null

# run NAME ARG...: the tool's status, standard output and error in $status,
# $work/out and $work/err.
run() {
  status=0
  "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# ---- help --------------------------------------------------------------------------
"$tool" help >"$work/list"
mapfile -t usages < <(sed -n 's/^  //p' "$work/list")
[[ ${#usages[@]} -eq 14 ]] || fail "help lists ${#usages[@]} commands"
for usage in "${usages[@]}"; do
  command=${usage%% *}
  run help "$command"
  [[ $status -eq 0 && ! -s "$work/err" ]] || fail "help $command: status $status"
  [[ $(head -n1 "$work/out") == "usage: quenzel-tool $usage" ]] ||
    fail "help $command begins: $(head -n1 "$work/out")"
  # Every option of the usage line is explained.
  for option in $(grep -oE -- '(--[a-z][a-z-]*|-o)' <<<"$usage" | sort -u); do
    grep -qE -- "^  $option( |$)" "$work/out" || fail "help $command does not explain $option"
  done
  cp "$work/out" "$work/help"
  for asked in "$command --help" "$command -h" "$command --time 1 --help"; do
    # shellcheck disable=SC2086  # split into its arguments on purpose
    run $asked
    [[ $status -eq 0 ]] && cmp -s "$work/out" "$work/help" || fail "'$asked' is not help $command"
  done
done
run help profile
for default in "--time T       show time of the frame, seconds (default 5)" \
  "--size WxH     screen size in pixels, 1 to 16384 each (default 1920x1080)" \
  "--frames N     timed frames, 1 to 1000 (default 5)"; do
  grep -qF -- "  $default" "$work/out" || fail "help profile lacks '$default'"
done
run help frobnicate
[[ $status -eq 2 ]] && grep -q "^quenzel-tool: unknown command 'frobnicate'$" "$work/err" ||
  fail "help of an unknown command: status $status"

# ---- usage errors say what was wrong, then the usage line ---------------------------
reasons=(
  "pack $work/x.blob $src|missing -o BLOB"
  "pack -o $work/x.blob|missing SOURCE"
  "pack $src $src -o $work/x.blob|more than one SOURCE"
  "unpack $work/rings.blob|missing -o DIR"
  "unpack a b -o $work/d|more than one BLOB"
  "extract foo|extract takes no FILE: foo"
  "render --time 1|-o OUT.png is required"
  "jit $src|--program must be init or frame"
  "sample --blob $src nosuch 1|no symbol of the project is named 'nosuch'"
  "eval --blob $src --text 1/|--text '1/': .*"
  "inspect --pretty|unknown option --pretty"
)
for row in "${reasons[@]}"; do
  # shellcheck disable=SC2086  # split into its arguments on purpose
  run ${row%%|*}
  [[ $status -eq 2 && ! -s "$work/out" ]] || fail "'${row%%|*}': status $status"
  [[ $(sed -n 1p "$work/err") =~ ^quenzel-tool:\ ${row#*|}$ ]] ||
    fail "'${row%%|*}' says: $(sed -n 1p "$work/err")"
  [[ $(sed -n 2p "$work/err") == "usage: quenzel-tool "* ]] || fail "'${row%%|*}': no usage line"
done

# ---- --name=value means --name value -------------------------------------------------
pairs=(
  "sample --blob=$work/rings.blob 4 0 1.5|sample --blob $work/rings.blob 4 0 1.5"
  "eval --blob=$work/rings.blob --float=TIME=2.5 --time=1 040002ff|eval --blob $work/rings.blob --float TIME=2.5 --time 1 040002ff"
  "inspect --names $work/rings.blob|inspect $work/rings.blob --names"
)
for pair in "${pairs[@]}"; do
  # shellcheck disable=SC2086  # split into its arguments on purpose
  "$tool" ${pair%%|*} >"$work/a" 2>&1 || true
  # shellcheck disable=SC2086
  "$tool" ${pair#*|} >"$work/b" 2>&1 || true
  cmp -s "$work/a" "$work/b" || fail "'${pair%%|*}' differs from '${pair#*|}'"
done
"$tool" render "$work/rings.blob" --time=1 --size=16x9 -o "$work/eq.png" &&
  "$tool" render "$work/rings.blob" --time 1 --size 16x9 -o "$work/sp.png" &&
  cmp -s "$work/eq.png" "$work/sp.png" || fail "render --time=1 --size=16x9"
run eval --float TIME=1 -- --time=3
[[ $status -eq 2 ]] || fail "after --, '--time=3' is split all the same"

# ---- a project source wherever a FILE is taken ----------------------------------------
cp "$src" "$work/p/rings.txt"           # a source by its content, not its name
cp "$work/rings.blob" "$work/p/blob.qzp" # a blob by its magic, whatever its name
for form in "$src" "$work/p/rings.txt" "$work/p/blob.qzp"; do
  for args in "inspect @" "jit @ --program frame" "sample --blob @ radius 0 1 2.5" \
    "eval --blob @ --time 1 --text sync(radius)"; do
    # shellcheck disable=SC2086  # split into its arguments on purpose
    "$tool" ${args//@/$work/rings.blob} >"$work/want" 2>&1 || true
    # shellcheck disable=SC2086
    "$tool" ${args//@/$form} >"$work/got" 2>&1 || true
    # The code holds absolute addresses, which differ from run to run.
    [[ $args == jit* ]] && sed -i '2,$d' "$work/want" "$work/got"
    cmp -s "$work/want" "$work/got" || fail "'$args' on $(basename "$form"): $(head -c 200 "$work/got")"
  done
done
# A source's mistake is its own message; junk is still the blob reader's.
printf 'unifrom_float x = 1\n' >>"$work/p/rings.txt"
run inspect "$work/p/rings.txt"
line=$(wc -l <"$src")
[[ $status -eq 1 && $(cat "$work/err") == "$work/p/rings.txt:$((line + 1)): unknown statement or op 'unifrom_float'" ]] ||
  fail "a source's mistake: status $status, $(cat "$work/err")"
printf 'junk' >"$work/junk"
run inspect "$work/junk"
[[ $status -eq 1 && $(cat "$work/err") == "Broken magick" ]] || fail "junk: $(cat "$work/err")"

# ---- eval --text and hex split by spaces ------------------------------------------------
run eval --blob "$src" --float TIME=3 --time 1 --text 'TIME * 0.5' '02 3f 80 00 00 ff' \
  --text 'sync(radius)' --text 'nothing_writes_me + 2' '01 00000007' '01 00000008'
want=$(printf 'float 1.5\nfloat 1\nfloat %s\nfloat 2\nint 7\nint 8\nstack 0' \
  "$("$tool" sample --blob "$src" radius 1 | cut -d' ' -f1)")
[[ $status -eq 0 && $(cat "$work/out") == "$want" ]] || fail "eval --text: $(cat "$work/out" "$work/err")"

# ---- sample by name ---------------------------------------------------------------------
index=$("$tool" inspect "$src" | python3 -c 'import json, sys; print(json.load(sys.stdin)["symbols"].index("radius"))')
"$tool" sample --blob "$src" "$index" 0 1 2 3 >"$work/a"
"$tool" sample --blob "$src" radius 0 1 2 3 >"$work/b"
cmp -s "$work/a" "$work/b" && [[ $(sed -n 2p "$work/a") != "0 0" ]] || fail "sample radius"

# ---- inspect --names adds names, and only them ----------------------------------------
"$tool" inspect "$src" >"$work/plain"
"$tool" inspect "$src" --names >"$work/named"
sed -E 's/, "op":"[a-z_]+"//; s/, "name":"[^"]*"//; s/, "line":[0-9]+//' "$work/named" |
  cmp -s - "$work/plain" || fail "inspect --names changes more than it adds"
# A source's ops carry their lines: the uniform's is the one the source gives it.
radius_line=$(grep -n '^ *uniform_float radius' "$src" | head -n1 | cut -d: -f1)
grep -q "\"kind\":6, .*\"op\":\"uniform_float\", \"name\":\"radius\", \"line\":$radius_line}" "$work/named" ||
  fail "inspect --names names no uniform at its line $radius_line"
grep -q '{"track":[0-9]*, "time":2, .*"name":"radius"}' "$work/named" || fail "inspect --names names no track"

# ---- jit --listing ----------------------------------------------------------------------
"$tool" jit "$src" --program frame --listing >"$work/l1"
"$tool" jit "$src" --program frame --listing >"$work/l2"
diff -q "$work/l1" "$work/l2" >/dev/null || fail "two listings of one project differ"
ops=$(python3 -c 'import json, sys; print(len(json.load(sys.stdin)["ops"]))' <"$work/plain")
[[ $(grep -cE '^[0-9a-f]{6}  op [0-9]+  ' "$work/l1") -eq $ops ]] || fail "the listing lists not every op"
grep -qE "^[0-9a-f]{6}  op 1  call Setup  in \(entry\)  $src:8  \| 48 b8 <block\+0x[0-9a-f]+> ff d0$" "$work/l1" ||
  fail "the listing's call line: $(grep -m1 'op 1 ' "$work/l1")"
grep -qE '^ {8}[0-9a-f]{6}  movabs rax, block\+0x[0-9a-f]+$' "$work/l1" || fail "the listing has no instructions"
[[ $(head -n1 "$work/l1") =~ ^program\ frame,\ [0-9]+\ bytes$ ]] || fail "listing head: $(head -n1 "$work/l1")"
"$tool" jit "$src" --program frame >"$work/plain_jit"
[[ $(wc -l <"$work/plain_jit") -eq 3 && $(head -c 7 "$work/plain_jit") == "length " ]] ||
  fail "jit without --listing changed"

# ---- render writes .png names only ------------------------------------------------------
run render "$src" --time 1 --size 8x8 -o "$work/x.jpg"
[[ $status -eq 1 && $(wc -l <"$work/err") -eq 1 && ! -e "$work/x.jpg" ]] ||
  fail "render -o x.jpg: status $status, $(cat "$work/err")"
"$tool" render "$src" --time 1 --size 8x8 -o "$work/X.PNG" || fail "render -o X.PNG"

# ---- capture's progress: plain lines in a log, a bar on a terminal -----------------------
"$tool" capture "$src" --fps 10 --from 0 --to 2 --size 8x8 -o "$work/frames" 2>"$work/log"
[[ $(tr -cd '\r' <"$work/log" | wc -c) -eq 0 ]] || fail "capture drew its bar into a log"
[[ $(tail -n1 "$work/log") == "capture 20/20 frames" && $(wc -l <"$work/log") -eq 10 ]] ||
  fail "capture's log: $(cat "$work/log")"
# QZ_TOOL_SEES_TERMINAL=0 says that the tool cannot tell this system's
# terminal from a file (a Windows build under Wine sees no console there).
if [[ ${QZ_TOOL_SEES_TERMINAL:-1} != 1 ]]; then
  echo "note: the terminal's bar is not tried: this tool sees no console here"
elif command -v script >/dev/null; then
  script -qec "'$tool' capture '$src' --fps 10 --from 0 --to 1 --size 8x8 -o '$work/tty'" \
    /dev/null >"$work/tty.log" </dev/null
  grep -q $'\rcapture \[#*\.*\] 10/10 frames' "$work/tty.log" || fail "capture drew no bar on a terminal"
else
  echo "note: no 'script' here: the terminal's bar is not tried"
fi

finish
