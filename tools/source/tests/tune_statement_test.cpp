// The tune statement: words into the tune section, errors at their line, and
// unpack writing the statements back.
#include "tools/source/tune_statement.h"

#include <gtest/gtest.h>

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::TempDir;
using testing::to_hex;

// The text is parsed from memory under the name p.qzp, which is why the expected errors start with
// that name.
SourceResult parse(const TempDir& dir, const std::string& text) {
  return parse_source_text(text, "p.qzp", dir.path().string());
}

// A tune word holds the note in its high byte and the units in its low byte: 64:8 is 0x4008 and
// 67:16 is 0x4310. The third statement returns to voice 1 and appends to it, although voice 2 came
// in between.
TEST(TuneStatement, WordsGoToTheirVoicesAndTheSectionAfterTheTimeline) {
  TempDir dir;
  SourceResult r = parse(dir,
                         "enter\nleave\n"
                         "tune 1 64:8 0:1\n"
                         "tune 2 48:32\n"
                         "tune 1 67:16   # a voice goes on where its last line stopped\n"
                         "durations 2\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.content.tune, (TuneVoices{{0x4008, 0x0001, 0x4310}, {0x3020}}));
  std::vector<uint8_t> blob = encode_blob(r.content);
  // The last section: "TUNE", 18 bytes: two voices of 3 and 1 words.
  std::vector<uint8_t> tail(blob.end() - 26, blob.end());
  EXPECT_EQ(to_hex(tail),
            "54 55 4e 45 00 00 00 12 00 02 00 00 00 03 40 08 00 01 43 10 00 00 00 01 30 20");
}

TEST(TuneStatement, AProjectWithoutOneHasNoTuneSection) {
  TempDir dir;
  SourceResult r = parse(dir, "enter\nleave\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.content.layout.size(), 4u);
  EXPECT_TRUE(r.content.tune.empty());
}

struct TuneError {
  const char* text;
  const char* error;
};

// Each text is parsed by itself and its whole error is compared, so the line number and the quoted
// word count as much as the wording.
TEST(TuneStatement, MistakesAreNamedAtTheirLine) {
  const TuneError cases[] = {
      {"tune 1\n", "p.qzp:1: usage: tune VOICE NOTE:UNITS... (as tune 1 64:8 0:1)"},
      {"tune 0 64:8\n", "p.qzp:1: tune voice '0' must be a number from 1 to 8"},
      {"tune 9 64:8\n", "p.qzp:1: tune voice '9' must be a number from 1 to 8"},
      {"tune 1 64:8\ntune 3 64:8\n", "p.qzp:2: tune voice 3 comes before voice 2 has any words"},
      {"tune 1 64-8\n", "p.qzp:1: '64-8' is no tune word: NOTE:UNITS, as 64:8"},
      {"\ntune 1 64:8 128:1\n",
       "p.qzp:2: note '128' in '128:1' is out of range: 0 (a rest) to 127"},
      {"tune 1 -1:4\n", "p.qzp:1: note '-1' in '-1:4' is out of range: 0 (a rest) to 127"},
      {"tune 1 64:256\n",
       "p.qzp:1: duration '256' in '64:256' is out of range: 0 to 255 units of 1/16 s"},
      {"tune 1 64:\n", "p.qzp:1: duration '' in '64:' is out of range: 0 to 255 units of 1/16 s"},
      // 18 words of 255 units and one of 210 are 300 s; one unit more is too long.
      {"tune 1 64:255 64:255 64:255 64:255 64:255 64:255 64:255 64:255 64:255\n"
       "tune 1 64:255 64:255 64:255 64:255 64:255 64:255 64:255 64:255 64:255 64:210\n"
       "tune 1 0:1\n",
       "p.qzp:3: tune voice 1 would last 300.0625 s, more than the limit of 300 s"},
      {"sections ops timeline\ntune 1 64:8\n", "p.qzp:2: a tune needs the tune section"},
  };
  for (const TuneError& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    EXPECT_EQ(parse(dir, c.text).error, c.error);
  }
}

// Goes from text to blob, back to text and to a blob again. Comparing the two blobs byte for byte
// catches anything the written source loses, even where the text differs from the first one.
TEST(TuneStatement, UnpackWritesTheTuneBack) {
  TempDir dir;
  std::string text = "label main\nenter\nleave\ndurations 1\ntune 1";
  // Gives twenty words with notes 60 to 67 and units 0 to 19, so a duration of zero is covered
  // too.
  for (int i = 0; i < 20; ++i) text += " " + std::to_string(60 + i % 8) + ":" + std::to_string(i);
  text += "\ntune 2 0:4 72:2\n";
  SourceResult r = parse(dir, text);
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<uint8_t> blob = encode_blob(r.content);
  BlobContent decoded = decode_blob(blob);
  EXPECT_EQ(decoded.tune, r.content.tune);
  UnpackedProject project = write_source(decoded);
  EXPECT_NE(project.source.find("\ntune 1 60:0 61:1 "), std::string::npos) << project.source;
  EXPECT_NE(project.source.find("\ntune 2 0:4 72:2\n"), std::string::npos);
  EXPECT_EQ(project.source.find("sections"), std::string::npos);  // the default layout
  TempDir out;
  SourceResult again = testing::parse_unpacked(project, out);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(encode_blob(again.content), blob);
}

// Naming the tune first must put it first in the blob. The order also has to come back through the
// written source, or the second blob would differ.
TEST(TuneStatement, AnExplicitLayoutPlacesTheTune) {
  TempDir dir;
  SourceResult r = parse(dir, "sections tune ops\nenter\nleave\ntune 1 69:16\n");
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<uint8_t> blob = encode_blob(r.content);
  // The first section's tag starts at byte 8, behind the bytes that open the blob.
  EXPECT_EQ(to_hex({blob.begin() + 8, blob.begin() + 12}), "54 55 4e 45");
  TempDir out;
  SourceResult again = testing::parse_unpacked(write_source(decode_blob(blob)), out);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(encode_blob(again.content), blob);
}

// A tune the source cannot write (a note above 127) stays a raw section, so
// that unpack still gives back the same blob.
TEST(TuneStatement, ATuneOutsideTheSourceRangeStaysRaw) {
  TempDir dir;
  SourceResult r = parse(dir, "enter\nleave\ntune 1 69:16\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // Set directly in the parsed content, because the parser would refuse the note: 0xC8 is 200 and
  // 0x10 is 16 units.
  r.content.tune[0][0] = 0xC810;  // note 200
  std::vector<uint8_t> blob = encode_blob(r.content);
  BlobContent decoded = decode_blob(blob);
  EXPECT_TRUE(decoded.tune.empty());
  // The default layout puts the tune last, so the last entry is the one that must have turned raw.
  EXPECT_EQ(decoded.layout.back().kind, SectionKind::Raw);
  EXPECT_EQ(encode_blob(decoded), blob);
}

}  // namespace
}  // namespace qz::source
