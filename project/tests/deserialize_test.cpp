// The container and its sections: what a well-formed blob yields, how the
// sections combine, and that malformed input stops with its message without
// trusting a count before the bytes behind it exist.
#include <gtest/gtest.h>

#include "project/blob_reader.h"
#include "project/project_model.h"
#include "project/tests/blob_builder.h"

namespace {

using ::testing::ExitedWithCode;
using namespace qz;
using namespace qz::test;

// Arguments follow OpRecord's field order, and their defaults are the record's own zeros. A case
// thus names only the fields its kind fills, and the defaulted == still fails it when the reader
// writes to another one.
OpRecord op(OpKind kind, uint8_t flag = 0, uint16_t index = 0, uint32_t a = 0, uint32_t b = 0,
            std::array<uint32_t, 4> formats = {}) {
  return OpRecord{uint8_t(kind), flag, index, a, b, formats};
}

TEST(Deserialize, HeaderOnlyIsAnEmptyProject) {
  ProjectModel m = deserialize(project_blob({}));
  EXPECT_TRUE(m.ops.empty());
  EXPECT_EQ(m.symbols.text_length(), 0u);
  EXPECT_TRUE(m.symbols.offsets.empty());
  ASSERT_EQ(m.assets.size(), 1u);
  EXPECT_EQ(m.assets[0].id, 0u);
  EXPECT_EQ(m.assets[0].data, Bytes{0});
  EXPECT_TRUE(m.timeline.tracks.empty());
  EXPECT_TRUE(m.timeline.cues.empty());
}

// One "OPse" payload and the records it must decode to, in stream order.
struct OpCase {
  const char* name;
  const char* payload;  // hex of the op bytes, end byte included
  std::vector<OpRecord> ops;
};

// A zero byte ends the ops only where an encoding byte is due: in "E0 E2 00 00 E1 00" the first
// two zeros are the Call's index and just the last one ends the list. In the framebuffer row 15
// and 16 are assets 21 and 22, 04 is the spare byte, 01 04 FF 03 become formats {1, 0, 0, 3}, and
// two tail bytes come before the end byte.
const OpCase kOpCases[] = {
    {"empty payload", "", {}},
    {"entry block", "E0 E2 00 00 E1 00", {op(OpKind::Enter), op(OpKind::Call), op(OpKind::Leave)}},
    {"label and marker",
     "E3 00 05 01 00 1e 00",
     {op(OpKind::Label, 0, 5), op(OpKind::Marker, 0, 30)}},
    {"program", "03 00 00 00 01 00 00 00 02 00", {op(OpKind::Program, 0, 0, 1, 2)}},
    {"name and expression ops",
     "02 00 08 00 00 00 05 06 00 29 00 00 00 31 07 00 01 00 00 00 02 08 00 02 00 00 00 03 00",
     {op(OpKind::UniformFloat, 0, 8, 5), op(OpKind::UniformInt, 0, 41, 49),
      op(OpKind::SetFloat, 0, 1, 2), op(OpKind::SetInt, 0, 2, 3)}},
    {"quad and nop", "04 FE 00", {op(OpKind::Quad), op(OpKind::Nop)}},
    // The texture flag is true only for the byte 1; the others for any non-zero byte.
    {"texture flag 2 is false",
     "05 00 02 D3 88 50 06 02 00",
     {op(OpKind::Texture, 0, 2, 0xD3885006)}},
    {"texture flag 1 is true",
     "05 00 02 D3 88 50 06 01 00",
     {op(OpKind::Texture, 1, 2, 0xD3885006)}},
    {"bind framebuffer flag 2 is true", "10 02 00 01 00", {op(OpKind::BindFramebuffer, 1, 1)}},
    {"framebuffer texture",
     "11 00 04 00 00 00 00 2d 00 00 00 2e 00",
     {op(OpKind::FramebufferTexture, 0, 4, 45, 46)}},
    // Format bytes other than 1 to 3 are stored as 0.
    {"framebuffer formats",
     "09 00 01 00 00 00 15 00 00 00 16 04 01 04 FF 03 00 00 00",
     {op(OpKind::Framebuffer, 0, 1, 21, 22, {1, 0, 0, 3})}},
};

TEST(Deserialize, OpEncodings) {
  for (const OpCase& c : kOpCases) {
    SCOPED_TRACE(c.name);
    Bytes payload = hex(c.payload);
    // The payloads carry their own end byte, so they go through section() and not ops_section(),
    // which would add another. The empty payload needs none: with length 0 the read loop is never
    // entered.
    ProjectModel m = deserialize(project_blob({section("OPse", payload)}));
    EXPECT_EQ(m.ops, c.ops);
  }
}

TEST(Deserialize, ByteOutsideTheOpTableEndsTheSectionThere) {
  // 0x0A ends the ops; the bytes after it are read as the next section.
  Bytes payload = hex("E0 0A");
  ByteWriter tail;
  // Tag and zero length make eight bytes, a whole section, so the parse is in step again when it
  // reaches the second "OPse".
  tail.text("XXXX").u32(0);  // an unknown, empty section
  payload.insert(payload.end(), tail.bytes.begin(), tail.bytes.end());
  Bytes blob = project_blob({section("OPse", payload), ops_section(hex("E1"))});
  EXPECT_EQ(deserialize(blob).ops, (std::vector<OpRecord>{op(OpKind::Enter), op(OpKind::Leave)}));
}

TEST(Deserialize, OpRunningPastTheSectionEndIsReadWhole) {
  // The length says 1 byte, but the Call's operand is read; the next tag
  // follows the operand.
  ByteWriter w;
  // The reader compares its position with the end only between ops. The Call starts inside the
  // one-byte section, takes three bytes and leaves the position two past the end, which stops the
  // loop without an end byte.
  w.text("OPse").u32(1).u8(0xE2).u16(7);
  Bytes blob = project_blob({w.bytes, ops_section(hex("E1"))});
  EXPECT_EQ(deserialize(blob).ops,
            (std::vector<OpRecord>{op(OpKind::Call, 0, 7), op(OpKind::Leave)}));
}

// read_op_section pushes onto the list it is given, while the other section readers return a new
// value, so a second section of those kinds takes the place of the first.
TEST(Deserialize, RepeatedSectionsAppendOpsAndReplaceTheRest) {
  Bytes blob = project_blob({
      ops_section(hex("E0")),
      symbols_section({"a"}),
      assets_section({{5, {1}}}),
      timeline_section({1.0f}, {{1, 3, 2.0f, false}}, {}),
      ops_section(hex("E1")),
      symbols_section({"b", "c"}),
      assets_section({{6, {2, 3}}}),
      timeline_section({}, {{0, 4, 1.0f, false}}, {}),
  });
  ProjectModel m = deserialize(blob);
  EXPECT_EQ(m.ops, (std::vector<OpRecord>{op(OpKind::Enter), op(OpKind::Leave)}));
  EXPECT_STREQ(symbol_text(m.symbols, 0), "b");
  EXPECT_EQ(m.symbols.offsets.size(), 2u);
  // The placeholder and the one record of the second section; asset 5 is gone.
  ASSERT_EQ(m.assets.size(), 2u);
  EXPECT_EQ(m.assets[1].id, 6u);
  // No durations still give one cue, at 0 seconds, which is the cue that the key on track 4 names.
  EXPECT_EQ(m.timeline.cues, std::vector<float>{0.0f});
  ASSERT_EQ(m.timeline.tracks.size(), 1u);
  EXPECT_EQ(m.timeline.tracks.begin()->first, 4);
}

TEST(Deserialize, UnknownSectionsAreSkippedByTheirLength) {
  // The skipped bytes are valid Enter encodings, so reading them as ops would show up in the list.
  Bytes blob = project_blob({section("JUNK", hex("E0 E0 E0")), ops_section(hex("E1"))});
  EXPECT_EQ(deserialize(blob).ops, std::vector<OpRecord>{op(OpKind::Leave)});
  // A length past the end is no failure: the parse ends with what it has.
  ByteWriter w;
  w.text("JUNK").u32(0xFFFFFFFF).u8(1);
  Bytes overlong = project_blob({ops_section(hex("E0")), w.bytes});
  EXPECT_EQ(deserialize(overlong).ops, std::vector<OpRecord>{op(OpKind::Enter)});
}

TEST(Deserialize, ParsingTwiceGivesEqualModels) {
  Bytes blob = project_blob({ops_section(hex("E0 E2 00 01 E1")), symbols_section({"x", "y"}),
                             assets_section({{9, {4, 5}}}),
                             timeline_section({2.0f}, {{1, 1, 0.5f, true}}, {{0, 2, 7}})});
  ProjectModel a = deserialize(blob), b = deserialize(blob);
  EXPECT_EQ(a.ops, b.ops);
  EXPECT_EQ(a.symbols.text, b.symbols.text);
  EXPECT_EQ(a.symbols.offsets, b.symbols.offsets);
  // This one must stop the test, because the loop below indexes both lists by the first one's
  // size. Asset has no ==, hence the comparison of data entry by entry.
  ASSERT_EQ(a.assets.size(), b.assets.size());
  for (size_t i = 0; i < a.assets.size(); ++i) EXPECT_EQ(a.assets[i].data, b.assets[i].data);
  EXPECT_EQ(a.timeline.cues, b.timeline.cues);
  EXPECT_EQ(a.timeline.tracks.size(), b.timeline.tracks.size());
}

TEST(Assets, ListAndLookup) {
  // Records stop at the section end even when the count promises more.
  ByteWriter short_count;
  // The count says three, but the payload holds one record: id 7, one byte, 0xAA.
  short_count.u32(3).u32(7).u32(1).u8(0xAA);
  Bytes blob = project_blob({section("ASSE", short_count.bytes)});
  ProjectModel cut = deserialize(blob);
  ASSERT_EQ(cut.assets.size(), 2u);
  EXPECT_EQ(cut.assets[1].data, Bytes{0xAA});

  EXPECT_EQ(deserialize(project_blob({assets_section({})})).assets.size(), 1u);

  ProjectModel m =
      deserialize(project_blob({assets_section({{0, {9}}, {42, {1, 2}}, {42, {3}}, {43, {}}})}));
  // Duplicate ids are all kept: the placeholder is entry 0 and the two records of id 42 are
  // entries 2 and 3.
  ASSERT_EQ(m.assets.size(), 5u);
  EXPECT_EQ(Bytes(find_asset(m, 0).begin(), find_asset(m, 0).end()), Bytes{0})
      << "the placeholder wins over a stored id 0";
  // Comparing addresses shows which entry answered, which equal bytes would not.
  EXPECT_EQ(find_asset(m, 42).data(), m.assets[2].data.data()) << "first match";
  // A stored asset without data is found as such and does not fall back to the placeholder's zero
  // byte.
  EXPECT_TRUE(find_asset(m, 43).empty());
  EXPECT_EQ(find_asset(m, 27).data(), m.assets[0].data.data()) << "unknown id: placeholder";
}

// The index answers what find_asset answers, for every id of the list and
// one that none has, also over a list without the placeholder.
TEST(Assets, IndexAgreesWithTheLookup) {
  // The ids are out of order and 42 occurs twice, at entries 1 and 4, so an index sorted by id
  // must still prefer the earlier entry.
  ProjectModel m = deserialize(
      project_blob({assets_section({{42, {1, 2}}, {0, {9}}, {7, {5}}, {42, {3}}, {43, {}}})}));
  AssetIndex index(m.assets);
  for (uint32_t id : {0u, 7u, 42u, 43u, 27u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(index.find(id).data(), find_asset(m, id).data());
    EXPECT_EQ(index.find(id).size(), find_asset(m, id).size());
  }
  EXPECT_EQ(index.entry(42), 1u);
  EXPECT_EQ(index.entry(27), 0u);
  std::vector<Asset> none;
  AssetIndex empty(none);
  // There is no entry 0 to point to here, yet the answer is still one zero byte. The begin and end
  // come from two calls, so both must view the same storage.
  EXPECT_EQ(Bytes(empty.find(5).begin(), empty.find(5).end()), Bytes{0});
}

// The message is a regular expression for the error output, anchored at both ends so that nothing
// else may be printed.
struct BadBlob {
  const char* name;
  Bytes blob;
  const char* message;
};

// Writes the words as given, with no computed length, so a case can state false lengths and
// counts. The blob is 8 header bytes plus 4 per word: four words end at 24, the position that
// their messages name.
Bytes header_then(std::initializer_list<uint32_t> words) {
  ByteWriter w;
  w.text("vrix").u16(1).u16(0);
  for (uint32_t v : words) w.u32(v);
  return w.bytes;
}

Bytes with_zeros(Bytes b, size_t n) {
  b.insert(b.end(), n, 0);
  return b;
}

// Missing data is reported at the blob's end, so both numbers equal its size. With 40 bytes, the
// first 9-byte float key fits at 24 and the second, from 33, does not. The asset cases claim the
// largest section length because records stop at the section end, which would otherwise come
// before the missing bytes.
std::vector<BadBlob> bad_blobs() {
  return {
      {"empty input", {}, "^Not enough data\n$"},
      {"three bytes", hex("76 72 69"), "^Not enough data\n$"},
      {"wrong magic", hex("76 72 69 79 00 01 00 00"), "^Broken magick\n$"},
      {"magic only", hex("76 72 69 78"), "^out of data at 4 / 4\n$"},
      {"cut header word", hex("76 72 69 78 00 01 00"), "^out of data at 7 / 7\n$"},
      {"cut tag", with_zeros(header_then({}), 3), "^out of data at 11 / 11\n$"},
      {"cut section length", with_zeros(header_then({kTagOps}), 2), "^out of data at 14 / 14\n$"},
      {"cut op operand",
       [] {
         // The Call needs two operand bytes and gets one: 16 bytes of header, tag and length, plus
         // 2, make 18.
         Bytes b = header_then({kTagOps, 3});
         b.push_back(0xE2);
         b.push_back(0x00);
         return b;
       }(),
       "^out of data at 18 / 18\n$"},
      // Counts that promise far more than the blob holds stop at its end
      // without sizing anything by the count.
      {"4e9 float keys in 40 bytes", with_zeros(header_then({kTagTimeline, 0, 0, 4000000000u}), 16),
       "^out of data at 40 / 40\n$"},
      {"4e9 durations", header_then({kTagTimeline, 0, 4000000000u, 0}),
       "^out of data at 24 / 24\n$"},
      {"4e9 integer keys", header_then({kTagTimeline, 0, 0, 0, 4000000000u}),
       "^out of data at 28 / 28\n$"},
      {"4e9 text bytes", header_then({kTagSymbols, 0, 4000000000u, 0}),
       "^out of data at 24 / 24\n$"},
      {"4e9 symbols", header_then({kTagSymbols, 0, 0, 4000000000u}), "^out of data at 24 / 24\n$"},
      {"4e9 assets", header_then({kTagAssets, 0xFFFFFFFF, 4000000000u, 1}),
       "^out of data at 24 / 24\n$"},
      {"4e9 asset bytes", header_then({kTagAssets, 0xFFFFFFFF, 1, 1, 4000000000u}),
       "^out of data at 28 / 28\n$"},
      // The cue index must name one of the N + 1 cues.
      {"cue index past the cues",
       [] {
         // Two durations make three cues, 0 to 2, so index 3 is the first invalid one. The section
         // is otherwise complete, so it is the index that stops the parse.
         ByteWriter w;
         w.u32(2).f32(1.0f).f32(1.0f).u32(1).u16(3).u16(0).f32(0.0f).u8(0).u32(0);
         return project_blob({section("TIME", w.bytes)});
       }(),
       "^index out of bounds: the len is 3 but the index is 3\n$"},
      {"integer key cue index",
       [] {
         ByteWriter w;
         w.u32(0).u32(0).u32(1).u16(0xFFFF).u16(0).u32(0);
         return project_blob({section("TIME", w.bytes)});
       }(),
       "^index out of bounds: the len is 1 but the index is 65535\n$"},
  };
}

TEST(DeserializeDeathTest, MalformedBlobsStopWithTheirMessage) {
  for (const BadBlob& c : bad_blobs()) {
    SCOPED_TRACE(c.name);
    // Each parse runs in a child process, so its exit does not end the loop over the remaining
    // cases.
    EXPECT_EXIT(deserialize(c.blob), ExitedWithCode(1), c.message);
  }
}

}  // namespace
