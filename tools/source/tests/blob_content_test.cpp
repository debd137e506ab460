/*
 * Checks decoding and encoding of blobs against bytes written out by hand. small_content and
 * kSmallBlob are the same blob in two forms, so one test encodes the first and another decodes the
 * second. The table of odd blobs goes through decode and then encode, and must return the same
 * bytes along with the expected section kinds. The death tests cover input that ends the process
 * instead of returning content, and the float texts are checked on their own.
 */
#include "tools/source/blob_content.h"

#include <gtest/gtest.h>

#include "common/convert.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::hex;
using testing::to_hex;

// One of every section, small enough to write out by hand.
BlobContent small_content() {
  // Must stay in step with kSmallBlob: a field changed here needs its bytes changed there, and the
  // section's length too if the size changes.
  BlobContent c;
  c.layout = default_layout();
  c.ops = {{kEncEnter}, {kEncCall, 1}, {kEncLeave}};
  c.symbols = {"a", "bc"};
  c.assets = {{7, {0x01, 0x02}}};
  c.timeline.durations = {float_bits(1.0f)};
  // The first field is a cue index. One duration gives two cues, its start and its end, so 1 is
  // the highest index this blob allows.
  c.timeline.float_keys = {{1, 0, float_bits(2.0f), 1}};
  c.timeline.int_keys = {{0, 1, 5}};
  return c;
}

// Numbers are big-endian, and a section's length leaves out its own 8 bytes of tag and length. For
// the symbols that is 4 bytes of text size, 5 of text (both names with their zero bytes), 4 of
// count and two 4-byte offsets: 21, or 0x15. The second offset is 2, where "bc" starts in the
// text.
const char* kSmallBlob =
    "76 72 69 78 00 01 00 00"                    // "vrix", header 1 0
    "4f 50 73 65 00 00 00 06 e0 e2 00 01 e1 00"  // ops + end byte
    "53 59 42 4f 00 00 00 15 00 00 00 05 61 00 62 63 00 00 00 00 02 00 00 00 00 00 00 00 02"
    "41 53 53 45 00 00 00 0e 00 00 00 01 00 00 00 07 00 00 00 02 01 02"
    "54 49 4d 45 00 00 00 21 00 00 00 01 3f 80 00 00"  // one duration
    "00 00 00 01 00 01 00 00 40 00 00 00 01"           // one float key
    "00 00 00 01 00 00 00 01 00 00 00 05";             // one int key

TEST(BlobContent, EncodesEverySection) {
  EXPECT_EQ(to_hex(encode_blob(small_content())), to_hex(hex(kSmallBlob)));
}

TEST(BlobContent, DecodesWhatItEncodes) {
  BlobContent c = decode_blob(hex(kSmallBlob));
  ASSERT_EQ(c.layout.size(), 4u);
  // A raw section would also encode back to the same bytes, so a round trip alone would not show
  // that the sections were understood.
  for (const Section& s : c.layout) EXPECT_NE(s.kind, SectionKind::Raw);
  EXPECT_EQ(c.ops.size(), 3u);
  EXPECT_EQ(c.symbols, (std::vector<std::string>{"a", "bc"}));
  ASSERT_EQ(c.assets.size(), 1u);
  EXPECT_EQ(c.assets[0].id, 7u);
  EXPECT_EQ(c.timeline.float_keys[0].interpolate, 1);
  EXPECT_EQ(c.timeline.int_keys[0].value, 5u);
}

// Blobs whose sections the packer would not write that way: they must
// come back byte for byte, the odd sections kept raw.
struct OddBlob {
  const char* what;
  const char* blob;
  std::vector<SectionKind> kinds;  // expected layout
};

// A known section is measured by its contents, not just by its length field: the symbols case with
// length 0 must still come back as a single raw section, without its payload being read as another
// tag.
TEST(BlobContent, KeepsWhatItCannotWriteAsRawSections) {
  using K = SectionKind;
  const OddBlob cases[] = {
      {"header words", "76 72 69 78 12 34 ab cd", {}},
      {"op section without its end byte",
       "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 01 e0",
       {K::Raw}},
      {"op section ended by another byte",
       "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 02 e0 0a",
       {K::Raw}},
      {"ops past the length", "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 01 e2 00 07", {K::Raw}},
      {"framebuffer with odd spare bytes",
       "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 13 09 00 01 00 00 00 15 00 00 00 16 05 01 09 "
       "00 00 07 08 00",
       {K::Ops}},
      {"symbols with a gap",
       "76 72 69 78 00 01 00 00 53 59 42 4f 00 00 00 0e 00 00 00 02 61 00 00 00 00 01 00 00 00 01",
       {K::Raw}},
      {"symbols with a wrong length field",
       "76 72 69 78 00 01 00 00 53 59 42 4f 00 00 00 00 00 00 00 02 61 00 00 00 00 01 00 00 00 00",
       {K::Raw}},
      {"assets ending before the count",
       "76 72 69 78 00 01 00 00 41 53 53 45 00 00 00 04 00 00 00 05",
       {K::Raw}},
      {"timeline with interpolate byte 2",
       "76 72 69 78 00 01 00 00 54 49 4d 45 00 00 00 15 00 00 00 00 00 00 00 01 00 00 00 03 3f 80 "
       "00 00 02 00 00 00 00",
       {K::Raw}},
      {"an unknown section", "76 72 69 78 00 01 00 00 58 59 5a 57 00 00 00 02 aa bb", {K::Raw}},
      {"an unknown section past the end",
       "76 72 69 78 00 01 00 00 58 59 5a 57 00 00 00 09 aa bb",
       {K::Raw}},
      {"two op sections: the first decodes",
       "76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 02 e0 00 4f 50 73 65 00 00 00 02 e1 00",
       {K::Ops, K::Raw}},
      {"two symbol sections: the last decodes",
       "76 72 69 78 00 01 00 00 53 59 42 4f 00 00 00 08 00 00 00 00 00 00 00 00"
       " 53 59 42 4f 00 00 00 0e 00 00 00 02 61 00 00 00 00 01 00 00 00 00",
       {K::Raw, K::Symbols}},
  };
  for (const OddBlob& c : cases) {
    std::vector<uint8_t> blob = hex(c.blob);
    BlobContent content = decode_blob(blob);
    std::vector<SectionKind> kinds;
    for (const Section& s : content.layout) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.kinds) << c.what;
    EXPECT_EQ(to_hex(encode_blob(content)), to_hex(blob)) << c.what;
  }
}

TEST(BlobContent, FramebufferKeepsEveryStoredByte) {
  BlobContent c =
      decode_blob(hex("76 72 69 78 00 01 00 00 4f 50 73 65 00 00 00 13 09 00 01 00 00 00 15 00 00 "
                      "00 16 05 01 09 00 00 07 08 00"));
  // The first 11 payload bytes are the op code and its other operands. Then come the spare byte
  // 05, the formats 01 09 00 00, the tail 07 08 and the end byte, 19 (0x13) in all.
  ASSERT_EQ(c.ops.size(), 1u);
  EXPECT_EQ(c.ops[0].spare, 5);
  EXPECT_EQ(c.ops[0].formats, (std::array<uint8_t, 4>{1, 9, 0, 0}));
  EXPECT_EQ(c.ops[0].tail, (std::array<uint8_t, 2>{7, 8}));
}

struct FatalCase {
  const char* what;
  const char* blob;
  const char* message;
};

TEST(BlobContentDeathTest, StopsOnBlobsTheEngineRefuses) {
  // In the last case there are no durations, which leaves cue 0 alone, so a key on cue 1 is index
  // 1 in a list of length 1.
  const FatalCase cases[] = {
      {"three bytes", "76 72 69", "^Not enough data\n$"},
      {"wrong magic", "76 72 69 79 00 01 00 00", "^Broken magick\n$"},
      {"cut-off header", "76 72 69 78 00", "^out of data at 5 / 5\n$"},
      {"a partial tag", "76 72 69 78 00 01 00 00 4f 50", "^out of data at 10 / 10\n$"},
      {"a cut-off asset",
       "76 72 69 78 00 01 00 00 41 53 53 45 00 00 00 10 00 00 00 01 00 00 00 01 ff ff ff ff 00",
       "^out of data at 29 / 29\n$"},
      {"a cue past the durations",
       "76 72 69 78 00 01 00 00 54 49 4d 45 00 00 00 15 00 00 00 00 00 00 00 01 00 01 00 03 3f 80 "
       "00 00 00 00 00 00 00",
       "^index out of bounds: the len is 1 but the index is 1\n$"},
  };
  // EXPECT_EXIT runs the decode in a child process, so the loop survives the exit. The pattern is
  // matched against what the child wrote to stderr.
  for (const FatalCase& c : cases)
    EXPECT_EXIT(decode_blob(hex(c.blob)), ::testing::ExitedWithCode(1), c.message) << c.what;
}

TEST(BlobContent, FloatTextsAreShortestAndExact) {
  EXPECT_EQ(shortest_float_text(float_bits(0.66275f)), "0.66275");
  EXPECT_EQ(shortest_float_text(float_bits(3.0f)), "3");
  // Floats just below 3 lie 2^-22 apart, about 2.4e-7. Both 2.9999981 and 2.999998 round to the
  // one 8 steps below 3, so the shorter text is enough.
  EXPECT_EQ(shortest_float_text(float_bits(2.9999981f)), "2.999998");  // the same float
  EXPECT_TRUE(float_text_round_trips(0x00000001));                     // the smallest denormal
  EXPECT_TRUE(float_text_round_trips(0x80000000));                     // -0
  EXPECT_FALSE(float_text_round_trips(0x7fc00001));                    // a NaN payload
}

}  // namespace
}  // namespace qz::source
