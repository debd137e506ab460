/*
 * Checks what the source parser makes of a project text: the symbols, asset records, ops and
 * timeline it collects, or the one error it stops at. A helper writes the text as p.qzp into a
 * temporary folder and parses it from there, so files the text names must be written to that
 * folder first. The tests mostly read the parsed content directly; where the order of sections
 * matters, the content goes on through encode_blob and the bytes are compared. The path rule is
 * tested on its own, without touching the disk.
 */
#include "tools/source/project_source.h"

#include <gtest/gtest.h>

#include "common/convert.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::TempDir;
using testing::to_hex;

// The parser gets the full path, so its errors start with that path, and the files a text names
// are looked up beside p.qzp. A second call with the same folder would overwrite the first text.
SourceResult parse(const TempDir& dir, const std::string& text) {
  dir.write("p.qzp", text);
  return parse_source_file((dir.path() / "p.qzp").string());
}

TEST(ProjectSource, PacksOpsAssetsAndNamesInSourceOrder) {
  TempDir dir;
  dir.write("v.vert", "#version 410 core\nvoid main() {}\n");
  // The length is given because the bytes hold a zero: built from the literal alone, the string
  // would end after four bytes.
  dir.write("img.png", std::string("\x89PNG\0\r\n", 7));
  SourceResult r = parse(dir, R"(
file vert 900 text "v.vert"
file img 901 raw "img.png"
asset 0 = bytes(00)
label main          # names intern on first use
enter
  program vert vert
  texture 2 img flag
  uniform_float gain = sync(level) * 2.0
  framebuffer 1 1024 (512 + 512) formats 1 1 0 0
  set_int count = 7@77
  framebuffer_texture 4 @5 0 flag 3
  bind_framebuffer 0 screen
leave
)");
  ASSERT_TRUE(r.ok()) << r.error;
  const BlobContent& c = r.content;
  // Names: the label, then the expression's names before the op's own.
  EXPECT_EQ(c.symbols, (std::vector<std::string>{"main", "level", "sync", "gain", "count"}));
  // Records: each use packs one record; expressions take their entry index
  // (entry 0 is the placeholder) unless "@ID" gives one.
  std::vector<uint32_t> ids;
  for (const AssetRecord& a : c.assets) ids.push_back(a.id);
  // Asset i is entry i + 1, since the placeholder takes entry 0. `program vert vert` packs 900
  // twice, then the image packs 901. The gain expression is assets[4] and so gets id 5, the
  // framebuffer's width and height get 6 and 7, `7@77` takes its own id at entry 8, and the 0 of
  // framebuffer_texture gets 9.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 900, 900, 901, 5, 6, 7, 77, 9}));
  // A text file is packed with CR LF line ends and a closing zero byte, though it was written with
  // LF and without one.
  EXPECT_EQ(to_hex(c.assets[1].data),
            to_hex(testing::hex("23 76 65 72 73 69 6f 6e 20 34 31 30 20 63 6f 72 65 0d 0a 76 6f 69 "
                                "64 20 6d 61 69 6e 28 29 20 7b 7d 0d 0a 00")));
  EXPECT_EQ(c.assets[3].data.size(), 7u);  // raw files stay as they are
  EXPECT_EQ(to_hex(c.assets[4].data), "03 00 01 03 00 02 fd 02 40 00 00 00 10 ff");
  EXPECT_EQ(to_hex(c.assets[7].data), "01 00 00 00 07 ff");
  // The lines below index up to ops[8], so a wrong count has to stop the test here.
  ASSERT_EQ(c.ops.size(), 10u);
  EXPECT_EQ(c.ops[2].asset_a, 900u);
  // The bare word `flag` stores 1, while `flag 3` further down stores the 3 it gives.
  EXPECT_EQ(c.ops[3].flag_byte, 1);
  EXPECT_EQ(c.ops[3].asset_a, 901u);
  // 'gain' is the fourth name in the symbol list, hence index 3.
  EXPECT_EQ(c.ops[4].index, 3);
  EXPECT_EQ(c.ops[5].asset_a, 6u);
  EXPECT_EQ(c.ops[5].asset_b, 7u);
  EXPECT_EQ(c.ops[6].asset_a, 77u);
  EXPECT_EQ(c.ops[7].asset_a, 5u);  // "@5" refers, packs nothing
  EXPECT_EQ(c.ops[7].asset_b, 9u);
  EXPECT_EQ(c.ops[7].flag_byte, 3);
  EXPECT_EQ(c.ops[8].flag_byte, 1);
  // `vert` is used twice but counts as one input.
  EXPECT_EQ(r.inputs.size(), 3u);  // the source and both files
}

TEST(ProjectSource, DeclaredSymbolsComeFirstWhereverTheBlockStands) {
  TempDir dir;
  SourceResult r =
      parse(dir, "call b\nsymbols\n  a\n  \"x y\"\n  a\nend\nmarker %1\nkey a cue 0 = 1 ~\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // The block is listed first and as written, its duplicate included, although `call b` stands
  // before it. 'b' is new and follows the three declared names, so the call gets index 3.
  EXPECT_EQ(r.content.symbols, (std::vector<std::string>{"a", "x y", "a", "b"}));
  EXPECT_EQ(r.content.ops[0].index, 3);
  // `%1` is taken as the index itself, with no search by name.
  EXPECT_EQ(r.content.ops[1].index, 1);
  EXPECT_EQ(r.content.timeline.float_keys[0].track, 0);  // a duplicate name means its first index
}

TEST(ProjectSource, TimelineKeysKeepTheirKindsAndOrder) {
  TempDir dir;
  SourceResult r = parse(
      dir,
      "durations 3 0.5\ndurations 1\nkey t cue 3 = int 9\nkey t cue 0 = -2.5\nkey u cue 1 = 1 ~\n");
  ASSERT_TRUE(r.ok()) << r.error;
  const TimelineContent& t = r.content.timeline;
  // A second durations line adds to the first. Three durations give cues 0 to 3, so the key at cue
  // 3 is just within range.
  EXPECT_EQ(t.durations,
            (std::vector<uint32_t>{float_bits(3.0f), float_bits(0.5f), float_bits(1.0f)}));
  ASSERT_EQ(t.float_keys.size(), 2u);
  // `int` sends a key to a list of its own. The first float key is therefore -2.5, although the
  // integer key stands before it in the source.
  EXPECT_EQ(t.float_keys[0].bits, float_bits(-2.5f));
  EXPECT_EQ(t.float_keys[1].interpolate, 1);
  ASSERT_EQ(t.int_keys.size(), 1u);
  EXPECT_EQ(t.int_keys[0].cue, 3);
  EXPECT_EQ(t.int_keys[0].value, 9u);
}

TEST(ProjectSource, WindowsLineEndsAndKeysBeforeTheirDurations) {
  // A cue is checked against the durations of the whole file.
  TempDir dir;
  // The CR must not count as part of the last word: "~\r" would not be the `~` that sets
  // interpolate. Cue 2 is the last one that two durations allow, and they stand below the key.
  SourceResult r = parse(dir, "key t cue 2 = 1 ~\r\ndurations 2 1\r\nquad\r\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.content.timeline.float_keys[0].interpolate, 1);
  EXPECT_EQ(r.content.ops.size(), 1u);
}

TEST(ProjectSource, SectionsLineSetsOrderAndRawSections) {
  TempDir dir;
  // The nine bytes are a complete section: the tag XYZW, a four-byte length of 1 and one byte of
  // data.
  dir.write("extra.bin", std::string("XYZW\0\0\0\x01!", 9));
  SourceResult r = parse(dir, "header 7 9\nsections timeline raw \"extra.bin\" ops\nquad\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // The sections come out in the order listed: timeline, raw file, ops. The raw file goes in
  // unchanged with its own tag and length, the empty timeline still takes twelve zero bytes, and
  // the parts not listed leave no section.
  EXPECT_EQ(
      to_hex(encode_blob(r.content)),
      to_hex(testing::hex(
          "76 72 69 78 00 07 00 09 54 49 4d 45 00 00 00 0c 00 00 00 00 00 00 00 00 00 00 00 00"
          " 58 59 5a 57 00 00 00 01 21 4f 50 73 65 00 00 00 02 04 00")));
}

struct ErrorCase {
  const char* source;
  const char* error;  // after "p.qzp:"
};

TEST(ProjectSource, ErrorsNameFileLineAndWhatIsWrong) {
  const ErrorCase cases[] = {
      {"quad\nquadd\n", "2: unknown statement or op 'quadd'"},
      {"program a b\n", "1: 'a' is not a declared file"},
      {"file s 1 text \"missing.vert\"\n",
       "1: cannot read missing.vert: No such file or directory"},
      {"file s 1 text \"/etc/passwd\"\n",
       "1: path '/etc/passwd' must be relative and stay inside the source's folder"},
      {"file s 1 raw \"a/../../x\"\n",
       "1: path 'a/../../x' must be relative and stay inside the source's folder"},
      {"file s 1 binary \"x\"\n", "1: file mode is 'text' or 'raw', not 'binary'"},
      {"\n\nuniform_float x = 1 +\n",
       "3: expression '1 +': expression ends where a value should stand"},
      {"uniform_float x\n", "1: usage: uniform_float NAME = EXPRESSION"},
      {"call \"open\n", "1: unterminated quoted text"},
      {"symbols\n a\n", "1: 'symbols' without 'end'"},
      {"symbols\n a b\nend\n", "2: one name a line in 'symbols' (quote names with spaces)"},
      {"durations 1\nkey t cue 2 = 1\n", "2: cue 2 does not exist: the durations give cues 0 to 1"},
      {"key t cue 0 = 1 x\n", "1: only '~' may follow a key's value"},
      {"bind_framebuffer 70000\n", "1: a resource slot is a number from 0 to 65535"},
      {"texture 1 @3 maybe\n", "1: unexpected 'maybe'"},
      {"set_int x = 1@4294967296\n", "1: '@4294967296' is no asset id (0 to 4294967295)"},
      {"framebuffer 1 8 8 formats 1 0 0\n",
       "1: usage: framebuffer SLOT WIDTH HEIGHT formats F0 F1 F2 F3 [spare S T0 T1]"},
      {"marker %70000\n", "1: symbol index '%70000' must be %0 to %65535"},
      {"sections ops\nmarker m\n",
       "2: name 'm' needs a symbols section, which 'sections' leaves out"},
      {"sections ops ops\n", "1: section 'ops' listed twice"},
      {"asset 5 = bytes(0)\n", "1: bytes(...) needs whole bytes (two hex digits each)"},
      {"header 1\n", "1: header takes two 16-bit words"},
      {"call \"a\\x00b\"\n", "1: a name cannot hold a zero byte"},
      // Numbers: decimal or 0x and digits, nothing else.
      {"bind_framebuffer 0x\n", "1: a resource slot is a number from 0 to 65535"},
      {"bind_framebuffer 0x-1\n", "1: a resource slot is a number from 0 to 65535"},
      {"bind_framebuffer 1_0\n", "1: a resource slot is a number from 0 to 65535"},
      {"header 0x10000 0\n", "1: header words must be numbers from 0 to 65535"},
      {"set_int x = 0x\n", "1: expression '0x': malformed number"},
      {"set_int x = -0x\n", "1: expression '-0x': malformed number"},
      {"set_int x = 0x1g\n", "1: expression '0x1g': malformed number"},
      {"key t cue 0 = 1e39\n", "1: '1e39' is too large for a float"},
  };
  for (const ErrorCase& c : cases) {
    TempDir dir;
    SourceResult r = parse(dir, c.source);
    EXPECT_EQ(r.error, (dir.path() / "p.qzp").string() + ":" + c.error) << c.source;
    EXPECT_TRUE(r.content.ops.empty() && r.content.assets.empty() && r.content.layout.empty())
        << c.source;
  }
}

// Numbers are decimal or hexadecimal after 0x, never octal, wherever they
// stand: slots, ids, header words, bytes, integer keys and expressions.
TEST(ProjectSource, NumbersWithLeadingZerosAreDecimal) {
  TempDir dir;
  SourceResult r = parse(dir,
                         "header 010 0x10\n"
                         "enter\n"
                         "  bind_framebuffer 010\n"
                         "  set_int x = 010 + 09 + -010 + 0X1f\n"
                         "  framebuffer 08 1 1 formats 09 0 0 0\n"
                         "leave\n"
                         "durations 1\n"
                         "key t cue 01 = int 0099\n");
  ASSERT_TRUE(r.ok()) << r.error;
  const BlobContent& c = r.content;
  // Read as octal, 010 would give 8 here.
  EXPECT_EQ(c.header_word1, 10);
  EXPECT_EQ(c.header_word2, 16);
  EXPECT_EQ(c.ops[1].index, 10);
  // The operands can be read off as 32-bit values: 0a is 10, 09 is 9, ff ff ff f6 is -10 and 1f is
  // 31. An octal reading would show 08 and ff ff ff f8.
  EXPECT_EQ(to_hex(c.assets[0].data),
            "01 00 00 00 0a 01 00 00 00 09 13 01 ff ff ff f6 13 01 00 00 00 1f 13 ff");
  // 8 and 9 are no octal digits, so a parser that took the leading zero for octal could not get
  // these values.
  EXPECT_EQ(c.ops[3].index, 8);
  EXPECT_EQ(c.ops[3].formats[0], 9);
  EXPECT_EQ(c.timeline.int_keys.at(0).cue, 1);
  EXPECT_EQ(c.timeline.int_keys.at(0).value, 99u);
}

TEST(ProjectSource, TextFilesMustNotHoldZeroBytes) {
  TempDir dir;
  // A packed text file ends in a zero byte, so one inside it would look like its end. The length 3
  // keeps that byte in the string.
  dir.write("s.frag", std::string("a\0b", 3));
  SourceResult r = parse(dir, "file s 1 text \"s.frag\"\n");
  EXPECT_NE(r.error.find(":1: s.frag holds a zero byte; declare it raw"), std::string::npos)
      << r.error;
}

TEST(ProjectSource, PathsStayInsideTheSourceFolder) {
  struct PathCase {
    const char* path;
    bool contained;
  };
  // The path is judged by its parts alone. "a/../b" steps in, out and in again and passes;
  // "a/../../b" climbs above the folder and fails. "a/.." comes back to the folder itself and is
  // refused like "." and the empty path. Drive letters and backslashes are refused on whichever
  // platform the test runs.
  const PathCase cases[] = {
      {"shaders/a.vert", true},
      {"./a", true},
      {"a/../b", true},
      {"a/./b/../c", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../a", false},
      {"a/../../b", false},
      {"/abs", false},
      {"C:/x", false},
      {"a\\b", false},
      {"a/..", false},
  };
  for (const PathCase& c : cases) EXPECT_EQ(is_contained_path(c.path), c.contained) << c.path;
}

}  // namespace
}  // namespace qz::source
