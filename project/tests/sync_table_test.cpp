// Baking and sampling: the table's shape, ramps, integer holds, leading
// runs, clamped rows, conversions, and the keys and sizes that bad input
// can bring (no row, 65,536 columns, tables too large to allocate).
#include "project/sync_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/convert.h"
#include "project/tests/blob_builder.h"

namespace {

using ::testing::ExitedWithCode;
using namespace qz;
using namespace qz::test;

constexpr float kInf = std::numeric_limits<float>::infinity();

SyncTable bake_section(const Bytes& time_section) {
  return bake(deserialize(project_blob({time_section})).timeline);
}

TEST(SyncTable, NoKeysGiveOneRowOfTwoEmptyColumns) {
  SyncTable t = bake(Timeline{});
  EXPECT_EQ(t.rows, 1u);
  EXPECT_EQ(t.cols, 2u);
  EXPECT_EQ(t.first, 65535);
  EXPECT_EQ(t.last, 0);
  EXPECT_EQ(t.rate, 120.0f);
  for (uint16_t track : {uint16_t(0), uint16_t(1), uint16_t(65535)}) {
    EXPECT_EQ(sample_float(t, track, 0.0f), 0.0f);
    EXPECT_EQ(sample_int(t, track, 5.0f), 0u);
  }
}

TEST(SyncTable, RampAccumulatesInDoubleAndHoldsItsEnd) {
  // 0.0 (ramping) at 0 s, 1.0 at 3 s on track 7.
  SyncTable t =
      bake_section(timeline_section({3.0f}, {{0, 7, 0.0f, true}, {1, 7, 1.0f, false}}, {}));
  EXPECT_EQ(t.rows, 361u);
  EXPECT_EQ(t.cols, 1u);
  EXPECT_EQ(sample_float(t, 7, 1.5f), 0.5f);
  EXPECT_EQ(sample_float(t, 7, 3.0f), 1.0f);
  EXPECT_EQ(sample_float(t, 7, 100.0f), 1.0f);
  // Rows of the ramp stay within float rounding of the exact line, which a
  // single-precision accumulation over 360 rows would not.
  for (int row : {1, 7, 119, 241, 359}) {
    EXPECT_FLOAT_EQ(sample_float(t, 7, (float(row) + 0.5f) / 120.0f), float(row / 360.0));
  }
  const SyncCell& c = t.cells[100];
  EXPECT_EQ(c.kind, uint8_t(CellKind::Float));
  EXPECT_EQ(c.interpolate, 1);

  // An uneven ramp, where float steps drift: 0.1 -> 0.7 over 1,020 rows.
  SyncTable u =
      bake_section(timeline_section({8.5f}, {{0, 1, 0.1f, true}, {1, 1, 0.7f, false}}, {}));
  double a = 0.1f, b = 0.7f;
  for (int row : {333, 510, 1019}) {
    EXPECT_FLOAT_EQ(sample_float(u, 1, (float(row) + 0.5f) / 120.0f),
                    float(a + (b - a) * row / 1020.0));
  }
}

TEST(SyncTable, RampTowardAnIntegerKeyHoldsItsStart) {
  SyncTable t = bake_section(timeline_section({3.0f}, {{0, 7, 0.25f, true}}, {{1, 7, 9}}));
  EXPECT_EQ(sample_float(t, 7, 1.5f), 0.25f);
  EXPECT_EQ(sample_float(t, 7, 2.999f), 0.25f);
  EXPECT_EQ(sample_int(t, 7, 3.0f), 9u);
}

TEST(SyncTable, LeadingRunStaysEmptyAndLaterRunsAreFilled) {
  SyncTable t =
      bake_section(timeline_section({12.0f, 1.0f}, {{1, 4, 2.0f, false}, {2, 4, 3.0f, false}}, {}));
  EXPECT_EQ(sample_float(t, 4, 11.99f), 0.0f);
  EXPECT_EQ(t.cells[0].kind, uint8_t(CellKind::Empty));
  EXPECT_EQ(sample_float(t, 4, 12.0f), 2.0f);
  EXPECT_EQ(sample_float(t, 4, 12.5f), 2.0f) << "copies of the anchor, without ramp";
  EXPECT_EQ(sample_float(t, 4, 13.0f), 3.0f);
}

TEST(SyncTable, IntegerKeyHoldsUntilTheNextKey) {
  SyncTable t = bake_section(timeline_section({1.0f, 1.0f}, {{2, 3, 0.5f, false}}, {{1, 3, 7}}));
  EXPECT_EQ(sample_int(t, 3, 0.99f), 0u);
  EXPECT_EQ(sample_int(t, 3, 1.0f), 7u);
  EXPECT_EQ(sample_int(t, 3, 1.99f), 7u);
  EXPECT_EQ(sample_float(t, 3, 1.5f), 7.0f);
  EXPECT_EQ(sample_float(t, 3, 2.0f), 0.5f);
}

TEST(SyncTable, ColumnsSpanFirstToLastAndUnkeyedTracksReadZero) {
  SyncTable t =
      bake_section(timeline_section({}, {{0, 11, 5.0f, false}, {0, 14, 6.0f, false}}, {}));
  EXPECT_EQ(t.first, 11);
  EXPECT_EQ(t.last, 14);
  EXPECT_EQ(t.cols, 4u);
  EXPECT_EQ(t.column_flags, (std::vector<uint8_t>{1, 0, 0, 1}));
  EXPECT_EQ(sample_float(t, 10, 0.0f), 0.0f);
  EXPECT_EQ(sample_float(t, 12, 0.0f), 0.0f);
  EXPECT_EQ(sample_float(t, 14, 0.0f), 6.0f);
  EXPECT_EQ(sample_float(t, 15, 0.0f), 0.0f);
}

TEST(SyncTable, TracksZeroAndLastGiveAllColumnsWithoutWrapping) {
  SyncTable t =
      bake_section(timeline_section({}, {{0, 0, 1.0f, false}, {0, 65535, 2.0f, false}}, {}));
  EXPECT_EQ(t.cols, 65536u);
  EXPECT_EQ(sample_float(t, 0, 0.0f), 1.0f);
  EXPECT_EQ(sample_float(t, 65535, 0.0f), 2.0f);
  EXPECT_EQ(sample_float(t, 1, 0.0f), 0.0f);
}

struct SampleCase {
  const char* name;
  float time;
  float as_float;
  uint32_t as_int;
};

TEST(SyncTable, SamplingTimesClampToTheTable) {
  // Track 2: -2.5 from 0 s, 3.5 from 1 s; integer 3 on track 3 from 0 s.
  SyncTable t = bake_section(
      timeline_section({1.0f}, {{0, 2, -2.5f, false}, {1, 2, 3.5f, false}}, {{0, 3, 3}}));
  const SampleCase cases[] = {
      {"row 0", 0.0f, -2.5f, 4294967294u},
      {"before the first row", -5.0f, -2.5f, 4294967294u},
      {"minus infinity", -kInf, -2.5f, 4294967294u},
      {"not a number reads row 0", std::nanf(""), -2.5f, 4294967294u},
      {"the last row", 1.0f, 3.5f, 3u},
      {"past the last row", 1000.0f, 3.5f, 3u},
      {"huge", 3.0e38f, 3.5f, 3u},
      {"infinity", kInf, 3.5f, 3u},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample_float(t, 2, c.time), c.as_float);
    EXPECT_EQ(sample_int(t, 2, c.time), c.as_int);
    EXPECT_EQ(sample_float(t, 3, c.time), 3.0f);
  }
}

TEST(SyncTable, CellConversions) {
  SyncTable t = bake_section(timeline_section(
      {}, {{0, 1, 17179873280.0f, false}, {0, 2, std::nanf(""), false}, {0, 3, -2.9f, false}},
      {{0, 4, 0xFFFFFFFF}}));
  EXPECT_EQ(sample_int(t, 1, 0.0f), 4096u) << "2^34 + 4096: the low 32 bits of the 64-bit value";
  EXPECT_EQ(sample_int(t, 2, 0.0f), 0u);
  EXPECT_EQ(sample_int(t, 3, 0.0f), 0xFFFFFFFEu);
  EXPECT_EQ(sample_float(t, 4, 0.0f), 4294967296.0f);
  EXPECT_EQ(sample_int(t, 4, 0.0f), 0xFFFFFFFFu);
}

TEST(SyncTable, KeysWithoutARowAreLeftOut) {
  // Cue 1 lies at -1 s, cue 2 at NaN: neither key has a row; the key at
  // cue 0 still fills the column, and the largest time stays 0.
  SyncTable t = bake_section(timeline_section(
      {-1.0f, std::nanf("")}, {{0, 5, 4.0f, false}, {1, 5, 8.0f, false}, {2, 6, 9.0f, false}}, {}));
  EXPECT_EQ(t.rows, 1u);
  EXPECT_EQ(t.cols, 2u);
  EXPECT_EQ(sample_float(t, 5, 0.0f), 4.0f);
  EXPECT_EQ(sample_float(t, 6, 0.0f), 0.0f);
}

// Output whose last whole line is `line` (written as matchers, since some
// platforms' death tests know only simple regular expressions).
::testing::Matcher<const std::string&> LastLineIs(const std::string& line) {
  return ::testing::AnyOf(::testing::Eq(line), ::testing::EndsWith("\n" + line));
}

TEST(SyncTableDeathTest, TablesTooLargeToAllocateStopWithTheirSize) {
  // 2^32 s on tracks 0 and 65,535: 515,396,075,521 rows x 65,536 columns
  // of 8 bytes, more than any address space holds; the budget refuses it
  // before any allocation is tried.
  Bytes huge =
      timeline_section({4294967296.0f}, {{1, 0, 1.0f, false}, {1, 65535, 1.0f, false}}, {});
  // (A sanitizer may print its own warning line before the message.)
  EXPECT_EXIT(bake_section(huge), ExitedWithCode(1),
              LastLineIs("sync table of 515396075521 rows x 65536 columns needs 270215977642819584 "
                         "bytes, more than the limit of 268435456\n"));
  // An infinite key time has no byte count at all: the largest one is named.
  Bytes endless = timeline_section({kInf}, {{1, 0, 1.0f, false}}, {});
  EXPECT_EXIT(bake_section(endless), ExitedWithCode(1),
              LastLineIs("memory allocation of 18446744073709551615 bytes failed\n"));
}

// One changed byte of a duration or a track can ask for gigabytes that an
// allocator would grant; the budget stops the bake first. Just inside it,
// the table is baked.
TEST(SyncTableDeathTest, TheTableBudgetStopsTheBakeBeforeAllocating) {
  // 3,600 s on two tracks: 432,001 rows x 2 columns of 8 bytes.
  SyncTable t =
      bake_section(timeline_section({3600.0f}, {{1, 0, 1.0f, false}, {1, 1, 2.0f, false}}, {}));
  EXPECT_EQ(t.rows, 432001u);
  // 10 s on tracks 0 and 65,535: 1,201 rows x 65,536 columns.
  Bytes wide = timeline_section({10.0f}, {{1, 0, 1.0f, false}, {1, 65535, 1.0f, false}}, {});
  EXPECT_EXIT(bake_section(wide), ExitedWithCode(1),
              LastLineIs("sync table of 1201 rows x 65536 columns needs 629735424 bytes, more than "
                         "the limit of 268435456\n"));
}

}  // namespace
