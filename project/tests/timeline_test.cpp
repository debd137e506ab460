// Cue times and the per-track key lists: single-precision sums, time order,
// and the 16.16 rule for keys that count as the same.
#include <gtest/gtest.h>

#include <cmath>

#include "common/convert.h"
#include "project/project_model.h"
#include "project/tests/blob_builder.h"

namespace {

using namespace qz;
using namespace qz::test;

// Each section goes through the whole deserializer inside a one-section blob; the tests further
// down that call insert directly bypass it.
Timeline parse(const Bytes& time_section) {
  return deserialize(project_blob({time_section})).timeline;
}

TEST(Timeline, CueTimesAreSummedInSinglePrecision) {
  Timeline t = parse(timeline_section({2.9999981f, 1.0f, 1.200017f}, {}, {}));
  // Adds left to right in float, as read_cues does: the vectors are compared exactly, so a double
  // sum or another grouping could round differently and fail.
  float c1 = 2.9999981f, c2 = c1 + 1.0f, c3 = c2 + 1.200017f;
  EXPECT_EQ(t.cues, (std::vector<float>{0.0f, c1, c2, c3}));
  EXPECT_EQ(parse(timeline_section({}, {}, {})).cues, std::vector<float>{0.0f});
}

TEST(Timeline, KeysAreKeptPerTrackInTimeOrder) {
  // Cue i lies at i seconds. Float keys are read before integer keys, so track 5 receives its keys
  // at 3, 1, 2 and 0 s, and insert has to sort them.
  Timeline t = parse(timeline_section(
      {1.0f, 1.0f, 1.0f}, {{3, 5, 3.0f, false}, {1, 5, 1.0f, true}, {2, 9, 2.0f, false}},
      {{2, 5, 77}, {0, 5, 11}}));
  ASSERT_EQ(t.tracks.size(), 2u);
  const std::vector<TimedKey>& keys = t.tracks.at(5);
  ASSERT_EQ(keys.size(), 4u);
  const float times[] = {0.0f, 1.0f, 2.0f, 3.0f};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(keys[i].time, times[i]);
  EXPECT_EQ(keys[0].key.kind, KeyKind::Int);
  EXPECT_EQ(keys[0].key.value, 11u);
  EXPECT_TRUE(keys[1].key.interpolate);
  // A float key's value is held as its raw bits.
  EXPECT_EQ(keys[1].key.value, float_bits(1.0f));
}

TEST(Timeline, InterpolateIsTrueOnlyForTheByteOne) {
  ByteWriter w;
  // No durations, two float keys at cue 0, no integer keys; written by hand so that a flag byte
  // can be 2.
  w.u32(0).u32(2).u16(0).u16(1).f32(1.0f).u8(2).u16(0).u16(2).f32(1.0f).u8(1).u32(0);
  Timeline t = parse(section("TIME", w.bytes));
  EXPECT_FALSE(t.tracks.at(1)[0].key.interpolate);
  EXPECT_TRUE(t.tracks.at(2)[0].key.interpolate);
}

struct SameKeyCase {
  const char* name;
  float first, second;
  bool same;
};

// 1.0001 * 65536 truncates to 65542, so its fraction half is 6 against 0 for 1.0. 65537 keeps 1 in
// its low 16 bits and a zero fraction, so it matches 1.0.
const SameKeyCase kSameKeyCases[] = {
    {"a millionth apart agree in 16.16", 1.0f, 1.000001f, true},
    {"a ten-thousandth apart differ", 1.0f, 1.0001f, false},
    {"equal times", 2.5f, 2.5f, true},
    {"negative and positive zero", -0.0f, 0.0f, true},
    {"whole parts agree only in their low 16 bits", 1.0f, 65537.0f, true},
    {"NaN converts to 0 in both halves", 0.0f, std::nanf(""), true},
    {"different fractions", 0.25f, 0.5f, false},
};

TEST(Timeline, SameKeyRuleReplacesValueAndKeepsTheFirstTime) {
  for (const SameKeyCase& c : kSameKeyCases) {
    SCOPED_TRACE(c.name);
    Timeline t;
    t.insert(3, c.first, TimelineKey{KeyKind::Float, true, 1});
    t.insert(3, c.second, TimelineKey{KeyKind::Int, false, 2});
    const std::vector<TimedKey>& keys = t.tracks.at(3);
    if (c.same) {
      ASSERT_EQ(keys.size(), 1u);
      // Compares bits because -0.0f == 0.0f would hide which of the two times was kept.
      EXPECT_EQ(float_bits(keys[0].time), float_bits(c.first));
      EXPECT_EQ(keys[0].key.kind, KeyKind::Int);
      EXPECT_FALSE(keys[0].key.interpolate);
      EXPECT_EQ(keys[0].key.value, 2u);
    } else {
      EXPECT_EQ(keys.size(), 2u);
    }
  }
}

// The same-key index is kept per track, so equal times collide only within one track.
TEST(Timeline, SameTimeOnAnotherTrackIsAnotherKey) {
  Timeline t;
  t.insert(1, 1.0f, TimelineKey{KeyKind::Float, false, 1});
  t.insert(2, 1.0f, TimelineKey{KeyKind::Float, false, 2});
  EXPECT_EQ(t.tracks.at(1)[0].key.value, 1u);
  EXPECT_EQ(t.tracks.at(2)[0].key.value, 2u);
}

}  // namespace
