// Label tables and link: which address each call receives, and the programs
// that link refuses.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/jit/jit_mem.h"
#include "engine/jit/lookup.h"
#include "engine/jit/tests/jit_test_support.h"

namespace {

using qz::JitMem;
using qz::Lookup;
using qz::testing::read_u64;
using ::testing::ExitedWithCode;

// Pads with nop bytes up to `offset`, so a case can place code at the
// offsets it names.
void pad_to(JitMem& jit, uint64_t offset) {
  while (jit.code().len < offset) jit.push_u8(0x90);
}

// The placeholder lies two bytes after the start of its call, behind the 48 b8 of mov rax: a call
// emitted at 100 is patched at 102.
struct Patch {
  uint64_t placeholder;  // offset of the 8 address bytes
  uint64_t target;       // code offset they must point at
};

// emit only builds the code and the tables; the test itself calls link, so it can look at the
// placeholders before and after.
struct LinkCase {
  const char* name;
  std::function<void(JitMem&)> emit;
  std::vector<Patch> patches;
};

// Offsets follow from two sizes: call_label takes 12 bytes and define_label none, so a label sits
// exactly at the length reached when it is defined.
const LinkCase kLinkCases[] = {
    {"a forward call",
     [](JitMem& j) {
       pad_to(j, 100);
       j.call_label(5);
       pad_to(j, 300);
       j.define_label(5);
     },
     {{102, 300}}},
    {"a backward call",
     [](JitMem& j) {
       // Although the label is already known, the call still gets a zero placeholder; backward and
       // forward calls are both resolved in link.
       pad_to(j, 40);
       j.define_label(2);
       pad_to(j, 200);
       j.call_label(2);
     },
     {{202, 40}}},
    {"the later definition wins for calls before and after",
     [](JitMem& j) {
       // The first call is emitted while 300 is the definition, yet must end at 400. Resolving a
       // call as it is emitted would break this rule.
       pad_to(j, 300);
       j.define_label(5);
       j.call_label(5);
       pad_to(j, 400);
       j.define_label(5);
       j.call_label(5);
     },
     {{302, 400}, {402, 400}}},
    {"three calls of one label",
     [](JitMem& j) {
       // The calls start at 0, 12 and 24, and the label falls at 36, right after the last.
       for (int i = 0; i < 3; ++i) j.call_label(9);
       j.define_label(9);
     },
     {{2, 36}, {14, 36}, {26, 36}}},
    {"interleaved labels keep their own targets",
     [](JitMem& j) {
       j.call_label(1);
       j.call_label(2);
       j.call_label(1);
       pad_to(j, 50);
       j.define_label(2);
       pad_to(j, 60);
       j.define_label(1);
     },
     {{2, 60}, {14, 50}, {26, 60}}},
    {"redefining the entry label moves the entry routine's call",
     [](JitMem& j) {
       // emit_entry defines its label at 45; the new definition at 70 replaces that, and the call
       // inside the entry routine follows.
       j.emit_entry();
       pad_to(j, 70);
       j.define_label(qz::kEntryLabel);
     },
     {{18, 70}}},
    {"a label id of 0 is an ordinary label",
     [](JitMem& j) {
       // Both the id and the offset are 0 here, so neither may be taken to mean that a label is
       // missing. The patched address is the block's base itself.
       j.define_label(0);
       j.call_label(0);
     },
     {{2, 0}}},
};

TEST(Link, EveryPlaceholderReceivesItsLabelsAddress) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    JitMem jit;
    c.emit(jit);
    const uint64_t base = reinterpret_cast<uintptr_t>(jit.code().base);
    // The zero check shows that the address found later was written by link, not during emission.
    for (const Patch& p : c.patches) EXPECT_EQ(read_u64(jit.code(), p.placeholder), 0u);
    jit.link();
    for (const Patch& p : c.patches) {
      EXPECT_EQ(read_u64(jit.code(), p.placeholder), base + p.target) << p.placeholder;
    }
  }
}

TEST(Link, ChangesNeitherLengthNorTablesAndMayRepeat) {
  JitMem jit;
  jit.emit_entry();
  jit.call_label(4);
  jit.define_label(4);
  jit.define_label(8);  // defined, never called: costs nothing
  const uint64_t len = jit.code().len;
  // This is a copy, not a reference; otherwise the comparisons below would set the tables against
  // themselves.
  const Lookup before = jit.labels();
  jit.link();
  jit.link();
  EXPECT_EQ(jit.code().len, len);
  EXPECT_EQ(jit.labels().reference_ids, before.reference_ids);
  EXPECT_EQ(jit.labels().references, before.references);
  EXPECT_EQ(jit.labels().definition_ids, before.definition_ids);
  EXPECT_EQ(jit.labels().definitions, before.definitions);
}

// Ids and their values are parallel lists: 7 is called first, so its offsets 10 and 30 come first.
// Defining 3 again overwrites 100 with 300 in place and adds no second id.
TEST(Lookup, GroupsReferencesByIdInOrderOfFirstCall) {
  Lookup lookup;
  lookup.add_reference(7, 10);
  lookup.add_reference(3, 20);
  lookup.add_reference(7, 30);
  lookup.define(3, 100);
  lookup.define(7, 200);
  lookup.define(3, 300);
  EXPECT_EQ(lookup.reference_ids, (std::vector<uint16_t>{7, 3}));
  EXPECT_EQ(lookup.references, (std::vector<std::vector<uint64_t>>{{10, 30}, {20}}));
  EXPECT_EQ(lookup.definition_ids, (std::vector<uint16_t>{3, 7}));
  EXPECT_EQ(lookup.definition(3), 300u);
  EXPECT_EQ(lookup.definition(7), 200u);
  EXPECT_EQ(lookup.definition(0xFFFF), std::nullopt);
}

// Every id, the reserved 65,535 and 0 included, finds its own entry; the
// index over all ids replaced a linear search that made 600,000 labels
// take seconds.
TEST(Lookup, EveryIdFindsItsEntry) {
  Lookup lookup;
  // Defining in descending order puts each id at a different position in the two tables, so an
  // index shared between them would fail. The counter is 32 bits wide because a uint16_t would
  // wrap before reaching 65536.
  for (uint32_t id = 0; id < 65536; ++id) lookup.define(uint16_t(65535 - id), id * 2);
  for (uint32_t id = 0; id < 65536; ++id) lookup.add_reference(uint16_t(id), id);
  ASSERT_EQ(lookup.definition_ids.size(), 65536u);
  ASSERT_EQ(lookup.reference_ids.size(), 65536u);
  for (uint32_t id = 0; id < 65536; ++id) {
    ASSERT_EQ(lookup.definition(uint16_t(id)), (65535 - id) * 2) << id;
    ASSERT_EQ(lookup.references[id], std::vector<uint64_t>{id}) << id;
  }
}

// A missing definition is fatal at link time, not when the call is emitted, since the label could
// still be defined later.
TEST(LinkDeathTest, ACallOfAnUndefinedLabelIsNamed) {
  const std::pair<const char*, std::function<void(JitMem&)>> cases[] = {
      {"^undefined label 7\n$", [](JitMem& j) { j.call_label(7); }},
      // Defined labels before and after do not hide the missing one.
      {"^undefined label 12\n$",
       [](JitMem& j) {
         j.emit_entry();
         j.call_label(12);
         j.call_label(3);
         j.define_label(3);
       }},
      {"^undefined label 65535\n$", [](JitMem& j) { j.call_label(qz::kEntryLabel); }},
  };
  for (const auto& [message, emit] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EXIT(
        {
          JitMem jit;
          emit(jit);
          jit.link();
        },
        ExitedWithCode(1), message);
  }
}

// The entry routine gives link a placeholder to write. The first link succeeds on the writable
// block; the second must stop with the message instead of faulting on a read-only page.
TEST(LinkDeathTest, AnExecutableBlockCannotBeRelinked) {
  EXPECT_EXIT(
      {
        JitMem jit;
        jit.emit_entry();
        jit.emit_ret();
        jit.link();
        jit.code().make_executable();
        jit.link();
      },
      ExitedWithCode(1), "^memory block is executable and can no longer be written\n$");
}

}  // namespace
