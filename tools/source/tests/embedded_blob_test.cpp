// The show's embedded blob, as the build packs it from content/: its layout,
// op program, names, asset records and timeline are fixed figures that the
// engine and the shaders rely on.
#include <gtest/gtest.h>

#include "common/convert.h"
#include "content/embedded_project.h"
#include "tools/source/blob_content.h"
#include "tools/source/pack_source.h"
#include "tools/source/project_source.h"
#include "tools/source/source_writer.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

// Copies the blob into a vector, so it can be compared directly with the vectors that packing and
// encoding return.
std::vector<uint8_t> embedded() {
  std::span<const uint8_t> blob = embedded_project_blob();
  return {blob.begin(), blob.end()};
}

// Reads a big-endian number: 00 00 02 44 gives 580. The casts come before the shifts because a
// byte of 0x80 or more, promoted to int, would not fit once shifted by 24. The caller must make
// sure that at + 3 is inside the vector, as the indexing is unchecked.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The show's source passes every check of pack without a warning, and
// packs to the embedded bytes.
TEST(EmbeddedBlob, TheShowsSourcePacksWithoutAWarning) {
  PackOptions strict;
  strict.werror = true;
  PackResult packed = pack_source(QZ_SHOW_SOURCE, strict);
  // Runs before the check of ok(), which ends the test on failure, so the warnings are reported
  // even when packing did not succeed.
  for (const std::string& warning : packed.warnings) ADD_FAILURE() << warning;
  ASSERT_TRUE(packed.ok()) << packed.error;
  EXPECT_EQ(packed.blob, embedded());
}

TEST(EmbeddedBlob, SectionsStandWhereTheEngineExpectsThem) {
  std::vector<uint8_t> blob = embedded();
  // Has to stop the test on a mismatch, because the offsets below are used without a bounds check.
  ASSERT_EQ(blob.size(), 37665u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "vrix");
  EXPECT_EQ(blob[4] << 8 | blob[5], 1);
  EXPECT_EQ(blob[6] << 8 | blob[7], 0);
  struct SectionFigure {
    const char* tag;
    size_t offset;
    uint32_t payload;
  };
  // Each offset is the previous one plus 8 bytes of tag and length plus the payload: 8 + 8 + 580 =
  // 596, then 1354, then 37221. The last section ends at 37221 + 8 + 436 = 37665, the blob's size,
  // so nothing lies between or after the sections. A change in one payload moves the offsets of
  // the sections behind it.
  const SectionFigure figures[] = {
      {"OPse", 8, 580}, {"SYBO", 596, 750}, {"ASSE", 1354, 35859}, {"TIME", 37221, 436}};
  for (const SectionFigure& f : figures) {
    EXPECT_EQ(std::string(blob.begin() + f.offset, blob.begin() + f.offset + 4), f.tag);
    EXPECT_EQ(u32_at(blob, f.offset + 4), f.payload) << f.tag;
  }
  // The op payload starts at 16 and is 580 bytes long, so its last byte is at 595.
  EXPECT_EQ(blob[595], 0x00);  // the op stream's end byte closes its payload
}

TEST(EmbeddedBlob, OpProgramHasItsShape) {
  BlobContent c = decode_blob(embedded());
  ASSERT_EQ(c.layout.size(), 4u);
  for (const Section& s : c.layout) EXPECT_NE(s.kind, SectionKind::Raw);
  ASSERT_EQ(c.ops.size(), 139u);
  // Labels in stream order, each opening a subroutine.
  std::vector<std::string> labels;
  // The checked at() calls throw on a label that ends the stream or names a symbol outside the
  // table, so the test fails instead of reading out of bounds.
  for (size_t i = 0; i < c.ops.size(); ++i)
    if (c.ops[i].encoding == kEncLabel) {
      labels.push_back(c.symbols.at(c.ops[i].index));
      EXPECT_EQ(c.ops.at(i + 1).encoding, kEncEnter);
    }
  EXPECT_EQ(labels,
            (std::vector<std::string>{
                "Grid_00/00", "Grid_00/06", "RenderToGBuffer", "Grid_00/0a", "scene00",
                "Grid_01/00", "Setup", "Grid_02/01", "RenderWithBloom", "Grid_03/09", "Blur",
                "Grid_04/00", "BlurMulti", "Grid_04/09", "BlurAgain", "Grid_05/09", "Compose"}));
  // The screen binding that opens "Compose".
  const OpCode& screen = c.ops[119];
  // Positions 119 and 138 are absolute, so an op added or removed earlier in the program shifts
  // them and they must be updated. 138 is the last of the 139 ops.
  EXPECT_EQ(screen.encoding, kEncBindFramebuffer);
  EXPECT_EQ(screen.flag_byte, 1);
  EXPECT_EQ(screen.index, 0);
  EXPECT_EQ(c.ops[138].encoding, kEncLeave);
}

// The order matters as much as the names, because labels and expressions store an index into this
// table. The expression 03 00 0b 03 00 0c fd ff, for instance, is sync(sceneSelector) just as long
// as sceneSelector stays at 11 and sync at 12.
TEST(EmbeddedBlob, SymbolsInIndexOrder) {
  BlobContent c = decode_blob(embedded());
  const std::vector<std::string> expected = {"Grid_00/00",
                                             "Setup",
                                             "RenderWithBloom",
                                             "Grid_00/06",
                                             "RenderToGBuffer",
                                             "scene00",
                                             "Grid_00/0a",
                                             "TIME",
                                             "iTime",
                                             "sphereColorR",
                                             "sphereColorScale",
                                             "sceneSelector",
                                             "sync",
                                             "sphereColorG",
                                             "sphereColorB",
                                             "sphereColorA",
                                             "sphereMetallness",
                                             "sphereRoughness",
                                             "scene02ConeA",
                                             "scene02ConeB",
                                             "cam0",
                                             "cam1",
                                             "camMix",
                                             "camAngleOffset",
                                             "Grid_01/00",
                                             "Grid_02/01",
                                             "Blur",
                                             "BlurMulti",
                                             "Compose",
                                             "Grid_03/09",
                                             "Framebuffer Texture",
                                             "GBuffer",
                                             "0",
                                             "horizontal",
                                             "BlurBuffer",
                                             "Grid_04/00",
                                             "BlurAgain",
                                             "Grid_04/09",
                                             "BlurBuffer2",
                                             "Grid_05/09",
                                             "1.0",
                                             "bloomSampler",
                                             "textureSampler",
                                             "textureFactor",
                                             "bloomFactor",
                                             "gamma",
                                             "exposure",
                                             "mappingSplit",
                                             "gammaSplit",
                                             "background_R"};
  EXPECT_EQ(c.symbols, expected);
}

TEST(EmbeddedBlob, AssetRecordsInTheirOrder) {
  BlobContent c = decode_blob(embedded());
  // Guards the direct indexing below, which reaches up to entry 56.
  ASSERT_EQ(c.assets.size(), 56u);
  // Entries (1-based, after the placeholder) that hold files: id and size.
  struct FileFigure {
    size_t entry;
    uint32_t id;
    size_t bytes;
  };
  // Ids repeat where the same file is used again: entries 35 and 43 carry the id of entry 27, and
  // entry 36 that of entry 28. A repeated use still gets a full record with its own bytes.
  const FileFigure files[] = {
      {2, 148895308, 197},    {3, 2768114794, 29305}, {4, 3548925958, 1079},
      {27, 3928913343, 187},  {28, 2208550976, 1308}, {35, 3928913343, 187},
      {36, 2208550976, 1308}, {43, 3928913343, 187},  {44, 4141873241, 1360}};
  for (const FileFigure& f : files) {
    const AssetRecord& a = c.assets[f.entry - 1];
    EXPECT_EQ(a.id, f.id) << f.entry;
    EXPECT_EQ(a.data.size(), f.bytes) << f.entry;
    // Entry 4 is the one file that is not shader text, so it is checked by id and size alone. For
    // the others the size includes the closing zero byte: entry 2 has 196 bytes of text and 1
    // zero.
    if (f.id != 3548925958) {
      EXPECT_EQ(std::string(a.data.begin(), a.data.begin() + 17), "#version 410 core") << f.entry;
      EXPECT_EQ(a.data.back(), 0) << f.entry;
    }
  }
  // Vector positions are one less than entry numbers: this compares entry 35 with entry 27.
  EXPECT_EQ(c.assets[34].data, c.assets[26].data);  // the copies are exact
  EXPECT_EQ(c.assets[35].data, c.assets[27].data);
  EXPECT_EQ(c.assets[42].data, c.assets[26].data);
  EXPECT_EQ(c.assets[0].id, 0u);
  // The placeholder's single byte 00 is not an expression, since it lacks the ff that ends one.
  // That is why it is checked apart from the loop below.
  EXPECT_EQ(testing::to_hex(c.assets[0].data), "00");
  // Every other entry is the expression with its own entry index as id.
  const std::map<size_t, const char*> expressions = {{5, "04 00 07 ff"},
                                                     {6, "02 3f 80 00 00 ff"},
                                                     {7, "02 41 20 00 00 ff"},
                                                     {8, "03 00 0b 03 00 0c fd ff"},
                                                     {9, "02 3f 29 a9 fc ff"},
                                                     {14, "02 3e 80 00 00 ff"},
                                                     {16, "02 3e cc cc cd ff"},
                                                     {20, "03 00 17 03 00 0c fd ff"},
                                                     {21, "01 00 00 04 00 ff"},
                                                     {24, "01 00 00 02 00 ff"},
                                                     {26, "01 00 00 01 00 ff"},
                                                     {29, "01 00 00 00 01 ff"},
                                                     {30, "01 00 00 00 00 ff"},
                                                     {31, "02 00 00 00 00 ff"},
                                                     {46, "02 3f 80 00 00 ff"},
                                                     {49, "01 00 00 00 01 ff"},
                                                     {53, "03 00 2d 03 00 0c fd ff"},
                                                     {54, "03 00 2e 03 00 0c fd ff"},
                                                     {56, "02 00 00 00 00 ff"}};
  // Entries 1 to 4 are covered above. Of the 52 from here on, 6 are files and are skipped, and the
  // other 46 are expressions.
  for (size_t entry = 5; entry <= 56; ++entry) {
    bool is_file = false;
    for (const FileFigure& f : files) is_file = is_file || f.entry == entry;
    if (is_file) continue;
    const AssetRecord& a = c.assets[entry - 1];
    // Equal expressions are not merged: entries 6 and 46 hold the same bytes but have ids 6 and
    // 46. Adding or removing a record therefore renumbers the expressions behind it.
    EXPECT_EQ(a.id, entry);
    // Entries without a listed byte code are checked by id alone.
    if (expressions.count(entry)) {
      EXPECT_EQ(testing::to_hex(a.data), expressions.at(entry)) << entry;
    }
  }
}

TEST(EmbeddedBlob, TimelineCuesComeOutAsListed) {
  BlobContent c = decode_blob(embedded());
  const TimelineContent& t = c.timeline;
  // These counts account for the whole 436-byte payload: 4 + 16 * 4 for the durations, 4 + 40 * 9
  // for the float keys and 4 for the zero count of int keys.
  ASSERT_EQ(t.durations.size(), 16u);
  EXPECT_EQ(t.float_keys.size(), 40u);
  EXPECT_TRUE(t.int_keys.empty());
  // Summed in single precision, as the engine does.
  const float listed[] = {0.0f,  2.9999981f, 3.9999981f, 5.2000151f, 7.0000267f, 10.500027f,
                          12.0f, 13.500008f, 13.75f,     17.25f,     17.75f,     20.0f,
                          23.5f, 25.7f,      29.2f,      30.0f,      33.0f};
  // The blob stores durations, not cue times, so each cue is the running sum up to it and 16
  // durations give 17 cues. Bits are compared without a tolerance, so summing in double or in
  // another order could round differently and fail.
  float cue = 0.0f;
  EXPECT_EQ(float_bits(cue), float_bits(listed[0]));
  for (size_t i = 0; i < 16; ++i) {
    cue = cue + bits_float(t.durations[i]);
    EXPECT_EQ(float_bits(cue), float_bits(listed[i + 1])) << "cue " << i + 1;
  }
  size_t ramps = 0;
  // A decoded timeline holds 0 or 1 here, as a section with another value is kept raw, so the sum
  // counts the interpolated keys.
  for (const FloatKeyRecord& k : t.float_keys) ramps += k.interpolate;
  EXPECT_EQ(ramps, 6u);
}

TEST(EmbeddedBlob, UnpacksIntoSourceThatPacksTheSameBlob) {
  std::vector<uint8_t> blob = embedded();
  // Goes the whole way round: blob to content, content to source text and files, those parsed back
  // from a folder, and the new content encoded. The comparison is with the original bytes, so a
  // loss in any of these steps shows up.
  UnpackedProject project = write_source(decode_blob(blob));
  testing::TempDir dir;
  SourceResult again = testing::parse_unpacked(project, dir);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(encode_blob(again.content), blob);
  // Six distinct files: the copies share one.
  EXPECT_EQ(project.files.size(), 6u);
}

TEST(EmbeddedBlob, NamesInOrderOfFirstUseGiveTheSameTable) {
  // Without its symbols block the source interns names as it uses them,
  // expression names before the op's own; that alone yields the table.
  BlobContent c = decode_blob(embedded());
  UnpackedProject project = write_source(c);
  // The leading newline makes the search match a line that consists of the word alone, not the
  // word inside another line. The search for the end starts at the block, so an earlier "end" line
  // is not taken for it.
  size_t begin = project.source.find("\nsymbols\n");
  size_t end = project.source.find("\nend\n", begin);
  ASSERT_NE(begin, std::string::npos);
  // The 5 is the length of "\nend\n", so the cut runs from the newline before the block through
  // the one after its end line.
  project.source.erase(begin, end + 5 - begin);
  testing::TempDir dir;
  SourceResult again = testing::parse_unpacked(project, dir);
  ASSERT_TRUE(again.ok()) << again.error;
  // A name interned in another order would get another index, so comparing the lists also checks
  // the order in which the parser meets the names.
  EXPECT_EQ(again.content.symbols, c.symbols);
}

}  // namespace
}  // namespace qz::source
