// quenzel-tool: pack, inspect, evaluate, render and capture projects.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/tool_command.h"

namespace qz::tool {
namespace {

// In the order of the help text.
const ToolCommand* const kCommands[] = {
    &kAudioCommand,
    &kCaptureCommand,
    &kEvalCommand,
    &kInspectCommand,
    &kJitCommand,
    &kPackCommand,
    &kUnpackCommand,
    &kExtractCommand,
    &kPreviewCommand,
    &kProfileCommand,
    &kRenderCommand,
    &kSampleCommand,
};

int print_help(FILE* stream) {
  std::fprintf(stream, "usage: quenzel-tool COMMAND [ARGS]\n\ncommands:\n");
  for (const ToolCommand* c : kCommands) std::fprintf(stream, "  %s\n", c->usage);
  return stream == stdout ? 0 : 2;
}

}  // namespace

}  // namespace qz::tool

int main(int argc, char** argv) {
  using namespace qz::tool;
#if defined(_WIN32)
  // The C runtime starts both streams in text mode, which would turn every
  // line end into CR LF and corrupt binary output: the bytes go out as on
  // every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  if (argc < 2) return print_help(stderr);
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") return print_help(stdout);
  for (const ToolCommand* c : kCommands) {
    if (name != c->name) continue;
    Args args(argv + 2, argv + argc);
    std::string out;
    int status = c->run(args, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return status;
  }
  std::fprintf(stderr, "quenzel-tool: unknown command '%s'\n", name.c_str());
  return print_help(stderr);
}
