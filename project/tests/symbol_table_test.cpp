// Name lookup never reads past the symbol text: out-of-range offsets, a last
// name without its NUL and tables without text all give bounded texts.
#include <gtest/gtest.h>

#include <cstring>

#include "project/project_model.h"
#include "project/tests/blob_builder.h"

namespace {

using namespace qz;
using namespace qz::test;

SymbolTable parse(const Bytes& section_bytes) {
  return deserialize(project_blob({section_bytes})).symbols;
}

TEST(SymbolTable, IndexBelowCountReadsItsNameAndBeyondReadsTheFirst) {
  SymbolTable t = parse(symbols_section({"Grid_00/00", "Setup", "sync"}));
  EXPECT_STREQ(symbol_text(t, 0), "Grid_00/00");
  EXPECT_STREQ(symbol_text(t, 2), "sync");
  EXPECT_STREQ(symbol_text(t, 3), "Grid_00/00");
  EXPECT_STREQ(symbol_text(t, 65535), "Grid_00/00");
}

TEST(SymbolTable, OffsetsAreNotTrustedAndTheTextIsGuarded) {
  // Text "ab\0cd" without a final NUL; offsets: 3, 5 (= L), 0xFFFFFFFF, 1.
  SymbolTable t = parse(symbols_section_raw(std::string_view("ab\0cd", 5), {3, 5, 0xFFFFFFFF, 1}));
  ASSERT_EQ(t.text_length(), 5u);
  const char* end = reinterpret_cast<const char*>(t.text.data()) + 5;
  EXPECT_STREQ(symbol_text(t, 0), "cd") << "the last name ends at the table's end";
  EXPECT_EQ(symbol_text(t, 1), end) << "offset == length: the empty text inside the table";
  EXPECT_EQ(symbol_text(t, 2), end) << "offset beyond the text";
  EXPECT_STREQ(symbol_text(t, 3), "b");
  EXPECT_EQ(*end, '\0');
}

TEST(SymbolTable, TablesWithoutTextGiveTheEmptyTextForEveryIndex) {
  const SymbolTable cases[] = {
      SymbolTable{},                           // no section at all
      parse(symbols_section_raw("", {})),      // L = 0, N = 0
      parse(symbols_section_raw("", {0, 7})),  // offsets but no text
  };
  for (const SymbolTable& t : cases) {
    for (uint16_t index : {uint16_t(0), uint16_t(1), uint16_t(65535)}) {
      ASSERT_NE(symbol_text(t, index), nullptr);
      EXPECT_STREQ(symbol_text(t, index), "");
    }
  }
  // The engine's copy may hold no text storage at all, and a table whose
  // vector was emptied by hand has lost its guard: neither reads anything.
  SymbolView bare;
  EXPECT_STREQ(symbol_text(bare, 9), "");
  SymbolTable emptied;
  emptied.text.clear();
  emptied.offsets = {0, 5};
  EXPECT_EQ(emptied.text_length(), 0u);
  EXPECT_STREQ(symbol_text(emptied, 1), "");
}

TEST(SymbolTable, EmptySectionOccupiesEightPayloadBytes) {
  Bytes s = symbols_section_raw("", {});
  EXPECT_EQ(s.size(), 4u + 4u + 8u);
}

TEST(SymbolTable, NamesAreBoundedByTheCallersLimitAndTheTable) {
  SymbolTable t = parse(symbols_section_raw(std::string_view("syncInt\0tail", 12), {0, 8}));
  SymbolView v = view_of(t);
  EXPECT_EQ(symbol_name(v, 0, 10000), "syncInt");
  EXPECT_EQ(symbol_name(v, 0, 4), "sync");
  EXPECT_EQ(symbol_name(v, 1, 10000), "tail") << "stops at the guard";
  EXPECT_EQ(symbol_name(SymbolView{}, 3, 10000), "");
  EXPECT_STREQ(text_at_offset(v, 8), "tail");
  EXPECT_STREQ(text_at_offset(v, 100), "");
}

}  // namespace
