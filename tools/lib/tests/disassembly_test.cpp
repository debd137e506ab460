// The emitter's forms as the Windows listing reads them, held to capstone:
// each form alone, then the whole of both programs of the show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/embedded_project.h"
#include "funcs/func_registry.h"
#include "tools/lib/disassembly.h"
#include "tools/lib/emitter_forms.h"

namespace qz {
namespace {

// Takes two hex digits per byte, so "4154" gives 0x41, 0x54; an odd digit at the end is dropped.
std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One line per instruction as offset/size, mnemonic and operands, so a single string comparison
// covers position, length and wording. Without operands there is no trailing space: "0/1 ret".
std::string text_of(const std::vector<Instruction>& code) {
  std::string out;
  for (const Instruction& i : code)
    out += std::to_string(i.offset) + "/" + std::to_string(i.size) + " " + i.mnemonic +
           (i.operands.empty() ? "" : " " + i.operands) + "\n";
  return out;
}

TEST(EmitterForms, EachFormReadsAsCapstoneReadsIt) {
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"55", "0/1 push rbp\n"},
      {"4154", "0/2 push r12\n"},
      {"415f", "0/2 pop r15\n"},
      {"5b", "0/1 pop rbx\n"},
      {"4889e5", "0/3 mov rbp, rsp\n"},
      {"4889ec", "0/3 mov rsp, rbp\n"},
      {"4883ec08", "0/4 sub rsp, 8\n"},
      {"4883c410", "0/4 add rsp, 0x10\n"},
      {"48bf0100000000000000", "0/10 movabs rdi, 1\n"},
      {"49b8f0debc9a78563412", "0/10 movabs r8, 0x123456789abcdef0\n"},
      {"ffd0", "0/2 call rax\n"},
      {"c3", "0/1 ret\n"},
  };
  // Both decoders are held to the same literal text, so they cannot pass by agreeing on a wrong
  // reading.
  for (const Case& c : cases) {
    std::vector<uint8_t> code = bytes_of(c.hex);
    EXPECT_EQ(text_of(decode_emitter_forms(code, 0)), c.text) << c.hex;
    EXPECT_EQ(text_of(disassemble(code, 0)), c.text) << c.hex;
  }
}

TEST(EmitterForms, AnotherFormEndsTheDecoding) {
  std::vector<uint8_t> code = bytes_of("5590c3");  // push rbp; nop; ret
  // The base of 16 shows up in the offset. The nop stops the decoding, so the ret behind it is not
  // listed.
  EXPECT_EQ(text_of(decode_emitter_forms(code, 16)), "16/1 push rbp\n");
  // This movabs needs eight immediate bytes after its two opcode bytes, and only two are there.
  EXPECT_EQ(text_of(decode_emitter_forms(bytes_of("48b80100"), 0)), "") << "a cut movabs";
}

TEST(EmitterForms, TheShowsProgramsReadWholeAndAsCapstoneReadsThem) {
  std::span<const uint8_t> blob = embedded_project_blob();
  std::unique_ptr<OpVm> vm = build_opvm(std::vector<uint8_t>(blob.begin(), blob.end()));
  for (const JitMem* jit : {&vm->init_jit, &vm->frame_jit}) {
    std::span<const uint8_t> code(jit->code().base, jit->code().len);
    std::vector<Instruction> ours = decode_emitter_forms(code, 0);
    // Stops here on an empty list, since back() below needs an element.
    ASSERT_FALSE(ours.empty());
    // With a base of 0, the last offset plus its size is the number of bytes decoded; a form the
    // decoder did not know would leave it short of the code's length.
    EXPECT_EQ(ours.back().offset + ours.back().size, code.size()) << "decoded to the end";
    EXPECT_EQ(text_of(ours), text_of(disassemble(code, 0)));
  }
}

}  // namespace
}  // namespace qz
