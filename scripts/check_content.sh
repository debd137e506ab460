#!/usr/bin/env bash
# Checks the show's shaders and image before they are packed: each shader
# compiles and links with the reference GLSL compiler, keeps every uniform
# the op program sets active, and has its exact packed size; the PNG passes
# pngcheck and is the 64 x 64 RGBA image of its exact size.
#
# Packed shader size = file bytes + one CR per line + the terminating zero,
# because the packer turns LF into CR LF and appends a zero byte.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shaders="$root/content/shaders"
image="$root/content/images/texture.png"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# check_text FILE SIZE: the text rules every shader follows, and its size.
check_text() {
    local file="$shaders/$1" want=$2
    if [[ ! -f "$file" ]]; then fail "$1: missing"; return; fi
    if [[ "$(head -n 1 "$file")" != "#version 410 core" ]]; then
        fail "$1: first line is not '#version 410 core'"
    fi
    if LC_ALL=C grep -q $'\r' "$file"; then fail "$1: holds CR; store LF line ends"; fi
    if LC_ALL=C grep -q '[^ -~]' "$file"; then fail "$1: holds a byte outside printable ASCII"; fi
    if [[ -n "$(tail -c 1 "$file")" ]]; then fail "$1: does not end with a line end"; fi
    local bytes lines packed
    bytes=$(wc -c < "$file")
    lines=$(wc -l < "$file")
    packed=$((bytes + lines + 1))
    if ((packed != want)); then
        fail "$1: packs to $packed bytes, wants $want (adjust by $((want - packed)))"
    else
        echo "ok   $1: $packed bytes packed"
    fi
}

# check_link VERT FRAG UNIFORMS...: both stages link, and every named
# uniform survives as an active one (a dead uniform gets no location).
check_link() {
    local vert=$1 frag=$2
    shift 2
    # Validate the text as it will be packed, with CR LF line ends.
    sed 's/$/\r/' "$shaders/$vert" > "$work/$vert"
    sed 's/$/\r/' "$shaders/$frag" > "$work/$frag"
    local report="$work/$frag.reflect"
    if ! glslangValidator -l -q "$work/$vert" "$work/$frag" > "$report" 2>&1; then
        fail "$vert + $frag: do not compile and link"
        sed 's/^/     /' "$report"
        return
    fi
    local name missing=""
    for name in "$@"; do
        grep -q "^$name: " "$report" || missing="$missing $name"
    done
    if [[ -n "$missing" ]]; then
        fail "$frag: uniforms not active:$missing"
    else
        echo "ok   $vert + $frag: linked, $# uniforms active"
    fi
}

check_image() {
    if [[ ! -f "$image" ]]; then fail "texture.png: missing"; return; fi
    local out
    if ! out=$(pngcheck "$image" 2>&1); then fail "texture.png: pngcheck: $out"; return; fi
    local size
    size=$(wc -c < "$image")
    ((size == 1079)) || fail "texture.png: $size bytes, wants 1079"
    # IHDR: width, height (big-endian 32-bit), bit depth, colour type.
    local header
    header=$(od -An -tx1 -j16 -N10 "$image" | tr -d ' \n')
    if [[ "$header" != 00000040000000400806 ]]; then
        fail "texture.png: not 64 x 64, 8-bit RGBA (IHDR $header)"
    else
        echo "ok   texture.png: $size bytes, 64 x 64 RGBA, pngcheck clean"
    fi
}

check_text scene.vert 197
check_text scene.frag 29305
check_text quad.vert 187
check_text blur.frag 1308
check_text compose.frag 1360

check_link scene.vert scene.frag iTime sceneSelector sphereColorR sphereColorG sphereColorB \
    sphereColorA sphereColorScale sphereMetallness sphereRoughness scene02ConeA scene02ConeB \
    cam0 cam1 camMix camAngleOffset iAspect background_R textureSampler
check_link quad.vert blur.frag iTime iAspect horizontal image
check_link quad.vert compose.frag iTime iAspect textureFactor bloomFactor exposure gamma \
    mappingSplit gammaSplit textureSampler bloomSampler bloomSampler2
check_image

if ((failures > 0)); then
    echo "check_content: $failures failure(s)"
    exit 1
fi
echo "check_content: all content checks passed"
