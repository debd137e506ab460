// The tune section: read where the container meets it, skipped by readers
// that predate it, and refused when its counts or its length do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/project_model.h"
#include "project/tests/blob_builder.h"
#include "project/tune_section.h"
#include "common/message_text.h"

namespace qz {
namespace {

using test::ByteWriter;
using test::Bytes;
using test::hex;
using test::ops_section;
using test::project_blob;
using test::section;
using ::testing::ExitedWithCode;

Bytes tune_payload(const TuneVoices& voices) {
  ByteWriter w;
  w.u16(uint16_t(voices.size()));
  for (const std::vector<uint16_t>& voice : voices) {
    w.u32(uint32_t(voice.size()));
    for (uint16_t word : voice) w.u16(word);
  }
  return w.bytes;
}

TEST(TuneSection, TwoVoicesAreReadInVoiceOrder) {
  TuneVoices voices = {{0x4008, 0x0001, 0x4310}, {0x3C20}};
  ProjectModel m = deserialize(project_blob({ops_section(hex("E1")), section("TUNE", tune_payload(voices))}));
  EXPECT_EQ(m.tune, voices);
  EXPECT_EQ(m.ops.size(), 1u);
}

TEST(TuneSection, ABlobWithoutOneHasNoTune) {
  EXPECT_TRUE(deserialize(project_blob({ops_section(hex("E1"))})).tune.empty());
}

TEST(TuneSection, TheLastOneCounts) {
  Bytes blob = project_blob({section("TUNE", tune_payload({{0x4001}})),
                             section("TUNE", tune_payload({{0x3C02}, {0x4003}}))});
  EXPECT_EQ(deserialize(blob).tune, (TuneVoices{{0x3C02}, {0x4003}}));
}

// The reader that knew no tune skipped it as any unknown tag: what follows
// the section is read as before.
TEST(TuneSection, ItsLengthCoversItsPayload) {
  Bytes payload = tune_payload({{0x4008, 0x0001}});
  Bytes blob = project_blob({section("TUNE", payload), ops_section(hex("E0 E1"))});
  ASSERT_EQ(blob[12] << 24 | blob[13] << 16 | blob[14] << 8 | blob[15], int(payload.size()));
  EXPECT_EQ(deserialize(blob).ops.size(), 2u);
}

TEST(TuneSection, UnitsAddUpTheLowBytes) {
  EXPECT_EQ(tune_voice_units({0x4008, 0x0001, 0x00FF}), 8u + 1u + 255u);
  EXPECT_EQ(tune_voice_units({}), 0u);
}

struct BadTune {
  const char* name;
  Bytes payload;
  const char* message;
};

TEST(TuneSection, AShapeTheSynthesizerDoesNotTakeStops) {
  // 4,800 units are 300 s: the limit itself passes, a unit more does not.
  std::vector<uint16_t> long_voice(18, 0x40FF);
  long_voice.push_back(uint16_t(0x4000 | (kMaxTuneUnits - 18 * 255)));
  std::vector<uint16_t> too_long = long_voice;
  too_long.push_back(0x0001);
  MessageText why;
  EXPECT_TRUE(tune_shape_fits({long_voice}, why)) << why.view();
  const BadTune cases[] = {
      {"no voices", tune_payload({}), "^a tune has 1 to 8 voices, not 0\n$"},
      {"nine voices", tune_payload(TuneVoices(9, {0x4001})), "^a tune has 1 to 8 voices, not 9\n$"},
      {"past the length limit", tune_payload({{0x4001}, too_long}),
       "^tune voice 2 lasts 4801 units of 1/16 s, more than the limit of 4800 \\(300 s\\)\n$"},
      {"a word count beyond the data", hex("00 01 7F FF FF FF 40 08"), "^out of data at 24 / 24\n$"},
      {"a cut word", hex("00 01 00 00 00 01 40"), "^out of data at 23 / 23\n$"},
  };
  for (const BadTune& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes blob = project_blob({section("TUNE", c.payload)});
    EXPECT_EXIT(deserialize(blob), ExitedWithCode(1), c.message);
  }
}

}  // namespace
}  // namespace qz
