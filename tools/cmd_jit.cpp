// quenzel-tool jit: the linked machine code of one of a project's two
// programs, built exactly as the show builds it (building needs no GL); with
// --listing, op by op and instruction by instruction.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "funcs/resource_storage.h"
#include "project/op_encoding.h"
#include "tools/lib/disassembly.h"
#include "tools/lib/fault_place.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "jit [FILE] --program init|frame [--listing]";
constexpr const char* kHelp =
    "The linked machine code of one of the project's two programs, built as the\n"
    "show builds it: its length, its bytes in hex and its base address.\n"
    "\n"
    "  FILE              a project blob or source (.qzp) (default: the embedded project)\n"
    "  --program P       init or frame (required)\n"
    "  --listing         instead: each op's bytes on a line of their own, with the op\n"
    "                    index, kind and source label, at addresses relative to the\n"
    "                    block, and the instructions (default: off)\n";

// Two lowercase digits per byte, high half first: 0x3F becomes "3f".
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

// The op index of each compiled op: the build's claims, in order.
std::vector<size_t> compiled_ops(const OpVm& vm) {
  std::vector<size_t> ops;
  for (const ClaimedOp& c : vm.context.claims) ops.push_back(c.op_index);
  return ops;
}

// ---- names of addresses ----------------------------------------------------------------

// Addresses baked into the code, named by what they point into, so that two
// listings of one project agree whatever bases the system chose.
class AddressNames {
 public:
  // Keeps references only; both the OpVm and the block must live longer than this object.
  AddressNames(const OpVm& vm, const MemBlock& code) : vm_(vm), code_(code) {}

  std::string name(uint64_t value) const {
    // Small values are numbers: neither system maps the lowest 64 KiB.
    if (value < 0x10000) return "";
    // The ranges are tried in this order and the first hit wins. The order matters because
    // inside() also accepts the address just past a range, which may be where another one begins.
    const VmContext& ctx = vm_.context;
    if (std::string n = inside("block", code_.base, code_.size, value); !n.empty()) return n;
    if (std::string n = inside("params", ctx.params.base, ctx.params.size, value); !n.empty())
      return n;
    if (std::string n = inside("symbols", ctx.symbols.text.base, ctx.symbols.text.size, value);
        !n.empty())
      return n;
    if (std::string n = inside("context", reinterpret_cast<const uint8_t*>(&ctx),
                               sizeof(VmContext), value);
        !n.empty())
      return n;
    if (std::string n = inside("resources", reinterpret_cast<const uint8_t*>(ctx.resources.get()),
                               sizeof(ResourceStorage), value);
        !n.empty())
      return n;
    // A kept object is recognised only by its exact start address, not by an address within it.
    for (size_t i = 0; i < ctx.kept.size(); ++i)
      if (value == uint64_t(reinterpret_cast<uintptr_t>(ctx.kept[i].get())))
        return "kept[" + std::to_string(i) + "]";
    return module_offset_name(value);
  }

 private:
  static std::string inside(const char* what, const uint8_t* base, uint64_t size, uint64_t value) {
    uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(base));
    // The end itself counts as inside, so that a one-past-the-end pointer still gets a name. With
    // base 0x20000 and size 0x100, the value 0x20040 gives "block+0x40" and 0x20100 gives
    // "block+0x100". A null base matches nothing.
    if (base == nullptr || value < start || value > start + size) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%s+0x%llx", what,
                  static_cast<unsigned long long>(value - start));
    return text;
  }

  const OpVm& vm_;
  const MemBlock& code_;
};

// ---- the listing -----------------------------------------------------------------------

std::string offset_text(uint64_t offset) {
  char text[24];
  // Pads to six digits, so 0x1a4 reads "0001a4"; larger offsets simply grow wider.
  std::snprintf(text, sizeof text, "%06llx", static_cast<unsigned long long>(offset));
  return text;
}

// The 64-bit immediate of a "movabs r64, imm64" (REX.W B8+r), if `bytes` is one.
std::optional<uint64_t> load_immediate(const uint8_t* bytes, uint32_t size) {
  // The size is tested first, so no byte of a shorter instruction is read past its end. The masks
  // drop the low three bits, which vary with the register: 48 b8 loads rax and 49 ba loads r10.
  if (size != 10 || (bytes[0] & 0xF8) != 0x48 || (bytes[1] & 0xF8) != 0xB8) return std::nullopt;
  uint64_t value = 0;
  // The immediate is stored low byte first, so it is gathered from byte 9 down to byte 2: 78 56 34
  // 12 followed by four zeros gives 0x12345678.
  for (int i = 9; i >= 2; --i) value = value << 8 | bytes[i];
  return value;
}

// Bytes in hex pairs; a named address in an instruction is shown by its name.
std::string spaced_bytes(const uint8_t* bytes, uint64_t count) {
  std::string out;
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += hex_bytes(bytes + i, 1);
  }
  return out;
}

// Disassembles the whole block once, starting at address 0, so instruction offsets are block
// offsets and can be compared directly with an OpSpan. Each call of span() then picks out its
// part.
class Listing {
 public:
  Listing(const OpVm& vm, const MemBlock& code)
      : code_(code), names_(vm, code), instructions_(disassemble({code.base, code.len}, 0)) {}

  // One line for the bytes from `start` to `end`, headed by `what`, then
  // their instructions.
  std::string span(uint64_t start, uint64_t end, const std::string& what) const {
    std::string bytes, lines;
    // Follows the end of the last instruction shown. If there are none it stays at the start, and
    // the whole span is printed as plain bytes.
    uint64_t at = start;
    for (const Instruction& insn : instructions_) {
      // An instruction belongs to the span in which it starts.
      if (insn.offset < start || insn.offset >= end) continue;
      std::string operands = insn.operands;
      std::optional<uint64_t> value = load_immediate(code_.base + insn.offset, insn.size);
      std::string name = value ? names_.name(*value) : "";
      // Keeps the register before the comma and swaps the number for the name, as in "rax,
      // params+0x40".
      if (!name.empty()) operands = operands.substr(0, operands.find(',')) + ", " + name;
      // For a named address only the two opcode bytes are shown, as in "48 b8 <params+0x40>". The
      // eight address bytes may differ from run to run and would spoil a comparison of two
      // listings.
      bytes += (bytes.empty() ? "" : " ") +
               (name.empty() ? spaced_bytes(code_.base + insn.offset, insn.size)
                             : spaced_bytes(code_.base + insn.offset, 2) + " <" + name + ">");
      lines += "        " + offset_text(insn.offset) + "  " + insn.mnemonic +
               (operands.empty() ? "" : " " + operands) + "\n";
      at = insn.offset + insn.size;
    }
    // What no instruction covers (or all of it, without a disassembler).
    if (at < end) bytes += (bytes.empty() ? "" : " ") + spaced_bytes(code_.base + at, end - at);
    return offset_text(start) + "  " + what + (bytes.empty() ? "" : "  | " + bytes) + "\n" + lines;
  }

 private:
  const MemBlock& code_;
  AddressNames names_;
  std::vector<Instruction> instructions_;
};

// "call Setup": the op's source word and, for a named op, its name.
std::string op_text(const OpVm& vm, const OpRecord& op) {
  std::string text = op_word(op.kind);
  if (names_symbol(op_shape(op.kind)))
    text += " " + std::string(symbol_name(vm.context.symbols.view(), op.index, 256));
  return text;
}

// The listing of the engine that `places` built.
std::string listing(const OpVm& vm, const FaultPlaces& places, bool frame,
                    const ProjectNames& names) {
  const MemBlock& code = (frame ? vm.frame_jit : vm.init_jit).code();
  const std::vector<FaultPlaces::Span>& spans = places.spans(frame ? 1 : 0);
  std::vector<size_t> ops = compiled_ops(vm);
  if (ops.size() != spans.size()) fatal("jit: the ops and their compiled code do not pair up");
  Listing list(vm, code);
  std::string out = std::string("program ") + (frame ? "frame" : "init") + ", " +
                    std::to_string(code.len) + " bytes\n";
  out += list.span(0, spans.empty() ? code.len : spans.front().start, "entry routine");
  std::string label = "(entry)";
  const std::vector<OpRecord>& all = vm.context.project.ops;
  for (size_t i = 0; i < ops.size(); ++i) {
    const OpRecord& op = all[ops[i]];
    if (OpKind(op.kind) == OpKind::Label)
      label = std::string(symbol_name(vm.context.symbols.view(), op.index, 256));
    std::string where = names.source.empty() || ops[i] >= names.op_lines.size()
                            ? ""
                            : "  " + names.source + ":" + std::to_string(names.op_lines[ops[i]]);
    std::string what = "op " + std::to_string(ops[i]) + "  " + op_text(vm, op) + "  in " + label +
                       where;
    out += list.span(spans[i].start, spans[i].end, what);
  }
  out += list.span(spans.empty() ? code.len : spans.back().end, code.len, "end");
  return out;
}

int run_jit(const Args& args, std::string& out) {
  std::optional<std::string> file;
  std::optional<std::string> program;
  bool with_listing = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program") {
      if (i + 1 >= args.size()) return usage_error(kUsage, "--program needs init or frame");
      program = args[++i];
    } else if (args[i] == "--listing") {
      with_listing = true;
    } else if (std::string why = take_file(args[i], file); !why.empty()) {
      return usage_error(kUsage, why);
    }
  }
  if (!program || (*program != "init" && *program != "frame")) {
    return usage_error(kUsage, "--program must be init or frame");
  }
  std::optional<LoadedProject> project = load_project(file);
  if (!project) return usage_error(kUsage, "no project is embedded; give FILE");

  if (with_listing) {
    // Built with its ops' code noted, as the tools build for a fault's place.
    FaultPlaces places(project->names);
    std::unique_ptr<OpVm> vm = places.build(std::move(project->blob));
    out += listing(*vm, places, *program == "frame", project->names);
    return 0;
  }
  std::unique_ptr<OpVm> vm = build_opvm(std::move(project->blob));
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
