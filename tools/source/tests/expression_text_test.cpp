#include "tools/source/expression_text.h"

#include <gtest/gtest.h>

#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::hex;
using testing::to_hex;

// Interns names in order of first use, like the source parser does.
struct Names {
  std::vector<std::string> list;
  NameIndex index() {
    return [this](const std::string& name, std::string&) -> std::optional<uint16_t> {
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) return uint16_t(i);
      list.push_back(name);
      return uint16_t(list.size() - 1);
    };
  }
};

struct CompileCase {
  const char* text;
  const char* code;
};

TEST(ExpressionText, CompilesToPostfixByteCode) {
  // Names intern from 0 in order of first use within each case.
  const CompileCase cases[] = {
      {"1.0", "02 3f 80 00 00 ff"},
      {"1024", "01 00 00 04 00 ff"},
      {"0x10", "01 00 00 00 10 ff"},
      {"-1", "01 ff ff ff ff ff"},
      {"-2.5", "02 c0 20 00 00 ff"},
      {"0.66275", "02 3f 29 a9 fc ff"},
      {"TIME", "04 00 00 ff"},
      {"viewport.x", "04 00 00 ff"},
      {"\"Grid_00/00\"", "04 00 00 ff"},
      {"sync(cam0)", "03 00 00 03 00 01 fd ff"},
      {"syncInt( \"a b\" )", "03 00 00 03 00 01 fd ff"},
      {"2 + 3 * 4", "01 00 00 00 02 01 00 00 00 03 01 00 00 00 04 10 13 ff"},
      {"(2 + 3) * 4", "01 00 00 00 02 01 00 00 00 03 13 01 00 00 00 04 10 ff"},
      {"a - b - c", "04 00 00 04 00 01 14 04 00 02 14 ff"},
      {"a - (b - c)", "04 00 00 04 00 01 04 00 02 14 14 ff"},
      {"x << 2 | 1 & y", "04 00 00 01 00 00 00 02 15 01 00 00 00 01 04 00 01 30 32 ff"},
      {"a % b / c >> d", "04 00 00 04 00 01 12 04 00 02 11 04 00 03 16 ff"},
      {"TIME - -1", "04 00 00 01 ff ff ff ff 14 ff"},
      {"inf", "02 7f 80 00 00 ff"},
      {"info", "04 00 00 ff"},
  };
  for (const CompileCase& c : cases) {
    Names names;
    std::string error;
    std::optional<std::vector<uint8_t>> code = compile_expression(c.text, names.index(), error);
    ASSERT_TRUE(code) << c.text << ": " << error;
    EXPECT_EQ(to_hex(*code), c.code) << c.text;
  }
}

TEST(ExpressionText, RefusesMalformedText) {
  const char* cases[] = {"",       "1 +",   "(1",   "1)",  "4294967296", "-2147483649",
                         "1e40",   "1.5e",  "12ab", "- x", "sync(",      "sync(a b)",
                         "\"open", "a $ b", "* 2"};
  for (const char* text : cases) {
    Names names;
    std::string error;
    EXPECT_FALSE(compile_expression(text, names.index(), error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ExpressionText, DecompilesWhatItCompiles) {
  const char* texts[] = {
      "1.0",        "1024",      "0.66275",        "TIME",        "sync(cam0)",
      "syncInt(x)", "2 + 3 * 4", "(2 + 3) * 4",    "a - (b - c)", "\"Grid_00/00\"",
      "-2.5",       "1e-45",     "x << 2 | 1 & y", "4294967295",  "sync(\"a b\")"};
  for (const char* text : texts) {
    Names names;
    std::string error;
    std::vector<uint8_t> code = *compile_expression(text, names.index(), error);
    std::optional<std::string> back = decompile_expression(code, names.list);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*compile_expression(*back, names.index(), error), code) << text << " -> " << *back;
  }
}

TEST(ExpressionText, DecompileRefusesCodeItWouldNotWrite) {
  const std::vector<std::string> names = {"cam0", "sync", "other"};
  const char* cases[] = {
      "00",                                // no-op code and no end
      "ff",                                // nothing pushed
      "02 3f 80 00 00",                    // no end byte
      "02 3f 80 00 00 ff 00",              // bytes after the end
      "02 3f 80",                          // operand cut off
      "01 00 00 00 01 01 00 00 00 02 ff",  // two values left
      "03 00 00 03 00 02 fd ff",           // a call of a name that is no function
      "04 00 09 ff",                       // a name beyond the table
      "02 7f c0 00 01 ff",                 // a NaN whose payload no text keeps
      "ab ff",                             // a code outside the table
  };
  for (const char* c : cases) EXPECT_FALSE(decompile_expression(hex(c), names)) << c;
}

TEST(ExpressionText, DuplicateNamesDecompileOnlyAtTheirFirstIndex) {
  // Text names a symbol by its text, which always means the first index.
  const std::vector<std::string> names = {"a", "a"};
  EXPECT_EQ(decompile_expression(hex("04 00 00 ff"), names), "a");
  EXPECT_FALSE(decompile_expression(hex("04 00 01 ff"), names));
}

}  // namespace
}  // namespace qz::source
