#!/usr/bin/env bash
# quenzel-tool profile on the embedded show: usage errors, a malformed blob,
# and the table of one small run: every draw and bind of the frame program
# in the order it runs, with its subroutine path, and shares that add up.
# Usage: tool_profile.sh QUENZEL_TOOL
source "$(dirname "$0")/tool_checks.sh"

usage_rows=(
  "profile --frames 0"
  "profile --frames 1001"
  "profile --frames 2x"
  "profile --time soon"
  "profile --time nan"
  "profile --size 0x5"
  "profile --bogus"
  "profile a.blob b.blob"
  "profile --frames"
)
expect_usage_errors profile "${usage_rows[@]}"

printf 'junk' >"$work/junk.blob"
expect_one_line_fatal "a malformed blob" profile "$work/junk.blob"

# A program that calls itself without end: the walk stops with one line.
# pack refuses the cycle, so the blob comes from a sound program whose three
# nops (FE each) in Loop's body become the three bytes of "call Loop".
printf 'header 1 0\nsymbols\n  Loop\nend\nenter\n  call Loop\nleave\nlabel Loop\nenter\n  nop\n  nop\n  nop\nleave\n' \
  >"$work/loop.qzp"
"$tool" pack "$work/loop.qzp" -o "$work/sound.blob" >/dev/null
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); assert d.count(b"\xfe\xfe\xfe") == 1
open(sys.argv[2], "wb").write(d.replace(b"\xfe\xfe\xfe", b"\xe2\x00\x00"))' "$work/sound.blob" "$work/loop.blob"
status=0
"$tool" profile "$work/loop.blob" --size 8x8 --frames 1 >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "a program that calls itself exited $status, not 1"
[[ "$(cat "$work/err")" == "profile: subroutine calls nest deeper than 64" ]] ||
  fail "a program that calls itself printed: $(cat "$work/err")"

"$tool" profile --time 12 --size 32x18 --frames 3 >"$work/table" ||
  fail "profile exited $?"
python3 - "$work/table" <<'PY' || fail "the profile table: $(cat "$work/table")"
import re, sys
lines = [l for l in open(sys.argv[1]).read().splitlines() if l and l != "texture_loadFromMemoryPNG"]
assert lines[0].startswith("frame at 12 s, 32 x 18, "), lines[0]
assert "median of 3 frames" in lines[0], lines[0]
assert lines[1].split() == ["op", "path", "kind", "GPU", "ms", "share"], lines[1]
rows = []
for line in lines[2:-1]:
    m = re.match(r"\s*(\d+)\s+(.+?)\s+(draw|bind)\s+([\d.]+)\s+([\d.]+)%$", line)
    assert m, line
    rows.append((int(m[1]), m[2], m[3], float(m[4]), float(m[5])))
# The show's frame: three set-up binds, the scene's bind and draw, the first
# blur pass, six more passes of two binds and two draws, the compose pass.
assert len(rows) == 3 + 2 + 4 + 6 * 4 + 2, len(rows)
assert [r[2] for r in rows[:5]] == ["bind"] * 4 + ["draw"], rows[:5]
assert rows[4][1].endswith("RenderWithBloom > RenderToGBuffer > scene00"), rows[4]
again = [r for r in rows if r[1].endswith("BlurMulti > BlurAgain")]
assert len(again) == 24 and len({r[0] for r in again}) == 4, again
assert rows[-1][1].endswith("Compose") and rows[-1][2] == "draw", rows[-1]
# The scene is what the frame costs; the shares add up to the whole.
assert max(rows, key=lambda r: r[3]) == rows[4], "the scene is not the costliest op"
assert abs(sum(r[4] for r in rows) - 100.0) < 1.0, sum(r[4] for r in rows)
total = lines[-1].split()
assert total[0] == "frame" and total[-1] == "100.0%", lines[-1]
assert abs(float(total[1]) - sum(r[3] for r in rows)) < 0.01 * len(rows), lines[-1]
PY

finish
