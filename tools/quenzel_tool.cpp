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
    &kCheckCommand,
    &kEvalCommand,
    &kExportCommand,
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

// Commands the tool runs of itself, which the help does not list.
const ToolCommand* const kInnerCommands[] = {
    &kCheckCandidateCommand,
};

int print_help(FILE* stream) {
  std::fprintf(stream, "usage: quenzel-tool COMMAND [ARGS]\n\ncommands:\n");
  for (const ToolCommand* c : kCommands) std::fprintf(stream, "  %s\n", c->usage);
  return stream == stdout ? 0 : 2;
}

const ToolCommand* find_command(const std::string& name) {
  for (const ToolCommand* c : kCommands)
    if (name == c->name) return c;
  for (const ToolCommand* c : kInnerCommands)
    if (name == c->name) return c;
  return nullptr;
}

// One command's usage line, then what it does with every option and its default.
int print_command_help(const ToolCommand& command) {
  std::printf("usage: quenzel-tool %s\n", command.usage);
  if (command.help != nullptr) std::printf("\n%s", command.help);
  return 0;
}

// "--name=value" as the two arguments "--name" "value"; nothing after "--"
// is split, so that a plain argument may hold anything.
Args split_long_options(char** begin, char** end) {
  Args args;
  bool options_done = false;
  for (char** a = begin; a != end; ++a) {
    std::string arg = *a;
    size_t eq = arg.find('=');
    if (!options_done && arg.rfind("--", 0) == 0 && eq != std::string::npos && eq > 2) {
      args.push_back(arg.substr(0, eq));
      args.push_back(arg.substr(eq + 1));
    } else {
      options_done = options_done || arg == "--";
      args.push_back(std::move(arg));
    }
  }
  return args;
}

bool asks_for_help(const Args& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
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
  bool help = name == "help" || name == "--help" || name == "-h";
  if (help && argc < 3) return print_help(stdout);
  if (help) name = argv[2];
  if (const ToolCommand* c = find_command(name)) {
    Args args = split_long_options(argv + 2, argv + argc);
    if (help || asks_for_help(args)) return print_command_help(*c);
    std::string out;
    int status = c->run(args, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return status;
  }
  std::fprintf(stderr, "quenzel-tool: unknown command '%s'\n", name.c_str());
  return print_help(stderr);
}
