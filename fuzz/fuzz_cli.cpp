// Target: quenzel-tool's command lines. The tool's own entry point (its
// main, compiled here under another name) gets argument lists that the
// input chooses: a command, then options and values from the words the
// commands know, numbers at and past every edge, and text of the input's
// own, against a small project in a folder of the target's own. Text from
// the input never holds a path separator, so every file a command writes
// lands in that folder, which is set back after each input. The preview,
// which opens a window and runs until it is closed, is left out; the
// commands that draw get no GL (no EGL vendor is found), so their options
// are checked and they stop at the context.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"

int quenzel_tool_main(int argc, char** argv);

namespace {

namespace fs = std::filesystem;

const char* const kCommands[] = {"inspect", "sample",  "eval",   "jit",    "pack",
                                 "unpack",  "extract", "audio",  "render", "capture",
                                 "profile", "help",    "--help", "-h",     "nosuch"};

const char* const kWords[] = {
    // options, also in their NAME=VALUE form
    "--blob", "--time", "--float", "--int", "--program", "-o", "--seconds", "--from", "--to",
    "--fps", "--size", "--frames", "--text", "--names", "--listing", "--werror", "--music", "--at",
    "--paused", "--help", "-h", "--time=1", "--size=16x16", "--program=frame", "-", "--",
    "--=", "-o=", "help",
    // files of the fixture, and names that are not there
    "p.qzp", "p.blob", "empty.blob", "vert.glsl", "out", "out.png", "out.wav", "o.blob", "o",
    "missing", ".", "..", "", "p.qzp.partial",
    // programs, tracks, variables, expressions
    "init", "frame", "camMix", "x", "TIME", "x=1", "TIME=2", "n=-3", "n=4294967296", "=",
    "01000000ff", "02 3f800000 ff", "ff", "zz", "1 + 2", "sync(camMix)",
    // numbers at and past the edges
    "0", "1", "-1", "0.5", "33", "33.5", "120", "1e14", "1e30", "1e300", "-1e30", "nan", "-nan",
    "inf", "-inf", "0x10", "010", "4294967295", "-2147483648", "1e-45",
    // sizes
    "16x16", "64x36", "0x0", "1x1", "16384x16384", "16385x1", "99999x1", "x", "16x", "x16",
    "-16x16"};

// The fixture: a small source with a shader file, the blob it packs to and
// a blob of nothing, in the folder every input runs in. After each input
// the folder holds the fixture again, and nothing else.
struct Fixture {
  fs::path root;
  std::vector<std::pair<std::string, std::string>> files = {
      {"vert.glsl", "void main() { gl_Position = vec4(0.0); }\n"},
      {"p.qzp",
       "header 1 0\n"
       "file vert 9 text \"vert.glsl\"\n"
       "asset 7 = 1.5 * (x + 2)\n"
       "durations 1 2.5\n"
       "key camMix cue 0 = 0 ~\n"
       "key camMix cue 1 = int 3\n"
       "enter\ncall main\nleave\n"
       "label main\nenter\n"
       "set_float x = TIME + sync(camMix)\n"
       "framebuffer 1 16 16 formats 1 1 0 0\n"
       "program vert vert\n"
       "quad\nleave\n"},
      {"empty.blob", ""}};

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "qz-fuzz-cli-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    if (::chdir(root.c_str()) != 0) std::abort();
    restore();
    std::vector<std::string> pack = {"quenzel-tool", "pack", "p.qzp", "-o", "p.blob"};
    call(pack);
    std::ifstream in(root / "p.blob", std::ios::binary);
    files.emplace_back("p.blob", std::string(std::istreambuf_iterator<char>(in), {}));
    if (files.back().second.empty()) std::abort();  // the fixture must pack
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  static void call(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    qz::fuzz::until_fatal([&] { quenzel_tool_main(int(args.size()), argv.data()); });
  }

  // Whatever an input wrote or replaced goes; the fixture comes back.
  void restore() const {
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ignored)) {
      fs::remove_all(e.path(), ignored);
    }
    for (const auto& [name, text] : files) std::ofstream(root / name, std::ios::binary) << text;
  }
};

// Text of the input's own: any bytes but a path separator, a NUL or a line
// break, and never an .mp4 (a capture would start ffmpeg for it). A line
// break in a file name comes back inside the one-line message that names
// the file, and the tool does not quote names: left out here so that the
// runs look further.
std::string own_text(FuzzedDataProvider& in) {
  std::string text = in.ConsumeRandomLengthString(40);
  std::string kept;
  for (char c : text) {
    if (c != '/' && c != '\\' && c != '\0' && c != '\n' && c != '\r') kept += c;
  }
  if (kept.size() >= 4 && kept.compare(kept.size() - 4, 4, ".mp4") == 0) kept += "x";
  return kept;
}

std::string word(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return own_text(in);
    case 1:
      return in.PickValueInArray(kWords) + std::string("=") + in.PickValueInArray(kWords);
    default:
      return in.PickValueInArray(kWords);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No display for SDL and no EGL vendor for the off-screen context.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent", 1);
  ::setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  FuzzedDataProvider in(data, size);
  std::vector<std::string> args = {"quenzel-tool"};
  args.push_back(in.ConsumeIntegralInRange(0, 15) == 0 ? own_text(in)
                                                       : in.PickValueInArray(kCommands));
  int count = in.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < count; ++i) args.push_back(word(in));
  Fixture::call(args);
  fixture.restore();
  return 0;
}
