// quenzel-tool jit: the linked machine code of one of a project's two
// programs, built exactly as the show builds it (building needs no GL).
#include <cstdio>
#include <optional>
#include <string>

#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "jit [FILE] --program init|frame";
constexpr const char* kHelp =
    "The linked machine code of one of the project's two programs, built as the\n"
    "show builds it: its length, its bytes in hex and its base address.\n"
    "\n"
    "  FILE              a project blob or source (.qzp) (default: the embedded project)\n"
    "  --program P       init or frame (required)\n"
    "  --listing         instead: each op's bytes on a line of their own, with the op\n"
    "                    index, kind and source label, at addresses relative to the\n"
    "                    block, and the instructions (default: off)\n";

std::string hex_bytes(const uint8_t* bytes, uint64_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (uint64_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

int run_jit(const Args& args, std::string& out) {
  std::optional<std::string> file;
  std::optional<std::string> program;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program") {
      if (i + 1 >= args.size()) return usage_error(kUsage, "--program needs init or frame");
      program = args[++i];
    } else if (std::string why = take_file(args[i], file); !why.empty()) {
      return usage_error(kUsage, why);
    }
  }
  if (!program || (*program != "init" && *program != "frame")) {
    return usage_error(kUsage, "--program must be init or frame");
  }
  std::optional<std::vector<uint8_t>> blob = load_blob(file);
  if (!blob) return usage_error(kUsage, "no project is embedded; give FILE");

  std::unique_ptr<OpVm> vm = build_opvm(std::move(*blob));
  const MemBlock& code = (*program == "init" ? vm->init_jit : vm->frame_jit).code();
  char base[32];
  std::snprintf(base, sizeof base, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(code.base)));
  out += "length " + std::to_string(code.len) + "\n";
  out += hex_bytes(code.base, code.len) + "\n";
  out += std::string("base ") + base + "\n";
  return 0;
}

}  // namespace

const ToolCommand kJitCommand{"jit", kUsage, run_jit, kHelp};

}  // namespace qz::tool
