#!/usr/bin/env bash
# The Windows build, tested under Wine on a virtual 1920x1080x24 X display
# with PulseAudio's null sink as the sound device:
#   1. cross-builds quenzel.exe and the portable unit tests with MinGW-w64
#      (GoogleTest built from the source Debian ships), packing the project
#      with the host build's packer and exporting the show's image with the
#      host build's quenzel-tool export, and prints the sizes of
#      quenzel-unpacked.exe and quenzel.exe;
#   2. runs the unit tests under Wine through CTest;
#   3. runs the show end to end (scripts/e2e_show_windows.sh), after
#      checking that quenzel-tool export of the show's project gives the
#      built quenzel.exe, and the example project exported the same way,
#      its picture at two moments held to the tool's frames
#      (tools/tests/export_program.sh);
#   4. checks the packer on the linked show (tools/exepack/tests) and ends
#      with a failure when quenzel.exe is larger than its budget, 53,248
#      bytes (docs/windows-size.md);
#   5. holds quenzel-tool.exe to the Linux tool's contract
#      (tools/tests/test_tool_windows.sh) and runs its preview
#      (tools/tests/preview_windows.sh, and tools/tests/preview_edit.sh for
#      its errors in the window and sync editing).
# Usage: test_windows.sh [HOST_BUILD] (default build/: its qz-pack-host and
# quenzel-tool are used). Exits 77 with a "skipped" line when the packages
# for the Windows build are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(realpath "${1:-$root/build}")
out=$root/build-win
jobs=${QZ_JOBS:-$(nproc)}

skip() { echo "skipped: $*"; exit 77; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "g++-mingw-w64-x86-64-posix is not installed"
# wine64 lives in the package's own folder, not on PATH.
wine64=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$' || true)
wineserver=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wineserver64$' || true)
[[ -x "$wine64" && -x "$wineserver" ]] || skip "wine64 is not installed"
gtest_source=$(dpkg -L googletest 2>/dev/null | grep -m1 '/src/googletest/CMakeLists.txt$' || true)
[[ -n "$gtest_source" ]] || skip "googletest (the source package) is not installed"
for program in Xvfb xdotool xwd convert pulseaudio pactl parec python3; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done

mkdir -p "$out"
xvfb_pid=
pulse_pid=
cleanup() {
  [[ -n "${WINEPREFIX:-}" ]] && "$wineserver" -k 2>/dev/null || true
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Everything Wine and PulseAudio write stays inside the build folder.
export HOME=$out/home XDG_RUNTIME_DIR=$out/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WINEPREFIX=$out/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d   # no menu entries, no file associations

# 1. The display and the sound server come first: every Wine process of the
#    persistent server then finds both.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$out/display" ]] && break; sleep 0.1; done
[[ -s "$out/display" ]] || { echo "FAIL: Xvfb did not start: $(cat "$out/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n1 "$out/display")"

pulseaudio --system=false --daemonize=no --exit-idle-time=-1 -n --disallow-exit \
  --load="module-null-sink sink_name=qz_null rate=44100 channels=2 format=float32le" \
  --load="module-native-protocol-unix" >"$out/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "FAIL: PulseAudio did not start: $(cat "$out/pulse.log")"; exit 1; }
pactl set-default-sink qz_null

# 2. One Wine prefix, made once, and one persistent server for every start;
#    the warm-up start makes the later ones quick.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
[[ -f "$WINEPREFIX/system.reg" ]] || "$wine64" wineboot -i >/dev/null 2>&1
"$wine64" cmd /c exit >/dev/null 2>&1

# 3. The host's packer and tool, GoogleTest for MinGW, the Windows build.
if [[ ! -f "$host/build.ninja" ]]; then
  cmake -G Ninja -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$host" -j "$jobs" qz-pack-host qz-exepack exepack_tests quenzel-tool
toolchain=$root/cmake/mingw-w64-x86_64.cmake
if [[ ! -f "$out/gtest/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  cmake -G Ninja -S "$(dirname "$gtest_source")" -B "$out/gtest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out/gtest" >/dev/null
  ninja -C "$out/gtest-build" -j "$jobs" install >/dev/null
fi
cmake -G Ninja -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DQZ_BUILD_TESTS=ON -DQZ_BUILD_BENCH=OFF \
  -DGTest_DIR="$out/gtest/lib/cmake/GTest" \
  -DQZ_PACK_HOST="$host/tools/source/qz-pack-host" \
  -DQZ_EXEPACK_HOST="$host/tools/exepack/qz-exepack" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine64" >/dev/null
# GoogleTest's discovery runs each test program under Wine as it is linked,
# and now and then Wine loses a child process when many start at once (the
# discovery then says "Error running test executable", status 1 and no
# output): a failed build runs once more, and a real error fails again.
ninja -C "$out" -j "$jobs" ||
  { echo "the Windows build failed once; running it again"; ninja -C "$out" -j "$jobs"; }
for exe in quenzel-unpacked.exe quenzel.exe; do
  cmake -DFILE="$out/app/$exe" -P "$root/cmake/print_size.cmake"
done
# The show and the makers take one path: the build put the Windows engine
# beside the host tool, and its export of the show's project is the built
# quenzel.exe byte for byte. The example exports too, for the run below.
mkdir -p "$out/exported"
"$host/tools/quenzel-tool" export "$root/content/quenzel.qzp" -o "$out/exported/quenzel.exe"
cmp "$out/exported/quenzel.exe" "$out/app/quenzel.exe" ||
  { echo "FAIL: export of content/quenzel.qzp is not the built quenzel.exe"; exit 1; }
"$host/tools/quenzel-tool" export "$root/examples/rings/rings.qzp" -o "$out/exported/rings.exe"

# 4. The unit tests under Wine. Now and then Wine loses a death test's child
#    process when many start at once (the test then ends after its first
#    line): a failed test is run once more.
(cd "$out" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2)

# 5. The show. Under load Wine drops whole pieces of sound now and then; a
#    failed run is run once more, and the second must pass every check.
show_e2e() {
  bash "$root/scripts/e2e_show_windows.sh" "$out/app/quenzel.exe" "$host/tools/quenzel-tool" \
    "$wine64"
}
show_e2e || { echo "the show's end-to-end run failed; running it once more"; show_e2e; }
# The exported example, held to its own length and tune.
example_e2e() {
  bash "$root/scripts/e2e_show_windows.sh" "$out/exported/rings.exe" "$host/tools/quenzel-tool" \
    "$wine64" "$root/examples/rings/rings.qzp"
}
example_e2e || { echo "the example's end-to-end run failed; running it once more"; example_e2e; }
# Its picture at two moments against the tool's frames of the project.
bash "$root/tools/tests/export_program.sh" "$host/tools/quenzel-tool" \
  "$root/examples/rings/rings.qzp" --wine "$wine64"

# 6. The packer on the linked show: its decoder on every section, the round
#    trip, relocation and damage (the small packed program's runs under Wine
#    are among the unit tests above).
QZ_EXEPACK_IMAGE="$out/app/quenzel-unpacked.exe" "$host/tools/exepack/exepack_tests" \
  --gtest_brief=1

# 7. The tool.
bash "$root/tools/tests/test_tool_windows.sh" "$out" "$host" "$wine64"
bash "$root/tools/tests/preview_windows.sh" "$out" "$wine64"
bash "$root/tools/tests/preview_edit.sh" --wine "$out" "$wine64"
bash "$root/tools/tests/preview_music_windows.sh" "$out" "$wine64"

# 8. The show's budget: 53,248 bytes, which leaves a maker's content room in
#    the 64 KB class (docs/windows-size.md).
budget=53248
packed=$(stat -c %s "$out/app/quenzel.exe")
if (( packed > budget )); then
  echo "FAIL: quenzel.exe is $packed bytes, $(( packed - budget )) more than its budget of $budget"
  exit 1
fi
echo "quenzel.exe: $packed bytes, $(( budget - packed )) below its budget of $budget"
