// The sample ring: where pushes land, how both positions wrap, the room
// reported to writers, the delay a skipped ring gives, and the stops of rings
// too small or too large to work.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "audio/sample_ring.h"

namespace {

using qz::audio::SampleRing;
using ::testing::ExitedWithCode;

TEST(SampleRing, NewRingWritesFromTwoAndReadsZerosFromZero) {
  SampleRing ring(8);
  EXPECT_EQ(ring.write_position(), 2u);
  EXPECT_EQ(ring.read_position(), 0u);
  EXPECT_EQ(ring.free_space(), 6u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ring.pop(), 0.0f);
  EXPECT_EQ(ring.read_position(), 0u);
}

TEST(SampleRing, PushesWrapFromTheLastPositionToZero) {
  SampleRing ring(8);
  for (int i = 1; i <= 7; ++i) ring.push(float(i));
  EXPECT_EQ(ring.write_position(), 1u);
  // The first five went to 2..6, the sixth to 7, the seventh to 0; 1 is untouched.
  const std::vector<float> expected = {7, 0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::vector<float>(ring.samples().begin(), ring.samples().end()), expected);
  // Reading from 0 returns them in storage order.
  EXPECT_EQ(ring.pop(), 7.0f);
  EXPECT_EQ(ring.pop(), 0.0f);
  EXPECT_EQ(ring.pop(), 1.0f);
}

TEST(SampleRing, FreeSpaceCountsTheRoomUpToTheReader) {
  struct Case {
    const char* name;
    uint64_t pushes, pops;
    uint64_t expected;
  };
  const Case cases[] = {
      {"new ring", 0, 0, 6},
      {"writer caught up with the reader", 6, 0, 0},
      {"reader ahead after wrapping", 6, 3, 3},
      {"reader passed the writer", 0, 2, 0},
      {"reader one past the writer", 0, 3, 1},
      {"writer wrapped past zero", 7, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleRing ring(8);
    for (uint64_t i = 0; i < c.pushes; ++i) ring.push(1.0f);
    for (uint64_t i = 0; i < c.pops; ++i) ring.pop();
    EXPECT_EQ(ring.free_space(), c.expected);
  }
}

TEST(SampleRing, SkipMovesTheReaderAsPopsWould) {
  SampleRing skipped(8), popped(8);
  skipped.skip(13);
  for (int i = 0; i < 13; ++i) popped.pop();
  EXPECT_EQ(skipped.read_position(), popped.read_position());
  EXPECT_EQ(skipped.read_position(), 5u);
  skipped.skip(0);
  EXPECT_EQ(skipped.read_position(), 5u);
}

// A ring used as a delay line: one pop then one push per step.
TEST(SampleRing, SkippedRingDelaysByItsSizeLessTheSkipPlusTwo) {
  struct Case {
    uint64_t size, skip, delay;
  };
  for (const Case& c : {Case{1024, 800, 226}, Case{2048, 1600, 450}, Case{8, 5, 5}}) {
    SCOPED_TRACE(c.size);
    SampleRing line(c.size);
    line.skip(c.skip);
    EXPECT_EQ(line.read_position(), c.skip);
    uint64_t seen_at = 0;
    for (uint64_t step = 0; step <= c.delay; ++step) {
      if (line.pop() == 1.0f) seen_at = step;
      line.push(step == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(seen_at, c.delay);
  }
}

// The block operations against the same work done one sample at a time.
TEST(SampleRing, RunsLandWhereSinglePushesAndPopsWould) {
  SampleRing by_run(8), by_sample(8);
  const std::vector<float> first = {1, 2, 3, 4, 5, 6, 7};   // 2..7, then 0
  const std::vector<float> second = {8, 9, 10};             // 1..3: wraps nothing, overwrites 2, 3
  for (const std::vector<float>* run : {&first, &second}) {
    by_run.push_run(*run);
    for (float v : *run) by_sample.push(v);
  }
  EXPECT_EQ(by_run.write_position(), by_sample.write_position());
  EXPECT_EQ(std::vector<float>(by_run.samples().begin(), by_run.samples().end()),
            std::vector<float>(by_sample.samples().begin(), by_sample.samples().end()));
  // pop_run hands out the stored samples in place, up to the array's end.
  by_run.skip(5);
  ASSERT_EQ(by_run.contiguous_reads(), 3u);
  std::span<const float> tail = by_run.pop_run(3);
  EXPECT_EQ(std::vector<float>(tail.begin(), tail.end()), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(by_run.read_position(), 0u);
  EXPECT_EQ(by_run.contiguous_reads(), 8u);
}

TEST(SampleRing, PopsBeforeOwnPushesIsTheDelayOfALine) {
  struct Case {
    uint64_t size, skip, expected;
  };
  // The show's lines, a line whose positions coincide (a whole turn), and
  // a reader just behind the writer.
  for (const Case& c : {Case{1024, 800, 226}, Case{2048, 1600, 450}, Case{8, 2, 8},
                        Case{8, 1, 1}}) {
    SCOPED_TRACE(c.size * 100 + c.skip);
    SampleRing line(c.size);
    line.skip(c.skip);
    EXPECT_EQ(line.pops_before_own_pushes(), c.expected);
  }
}

TEST(SampleRingDeathTest, RingsThatCannotHoldTheirPositionsStop) {
  EXPECT_EXIT(SampleRing(0).free_space(), ExitedWithCode(1),
              "^attempt to calculate the remainder with a divisor of zero\n$");
  EXPECT_EXIT(SampleRing(0).pop(), ExitedWithCode(1),
              "^index out of bounds: the len is 0 but the index is 0\n$");
  EXPECT_EXIT(SampleRing(0).push(1.0f), ExitedWithCode(1),
              "^index out of bounds: the len is 0 but the index is 2\n$");
  // A ring of two has its first write position outside it already.
  EXPECT_EXIT(SampleRing(2).push(1.0f), ExitedWithCode(1),
              "^index out of bounds: the len is 2 but the index is 2\n$");
  EXPECT_EXIT(SampleRing(0).skip(3), ExitedWithCode(1),
              "^index out of bounds: the len is 0 but the index is 0\n$");
  const std::vector<float> two = {1.0f, 2.0f};
  EXPECT_EXIT(SampleRing(2).push_run(two), ExitedWithCode(1),
              "^index out of bounds: the len is 2 but the index is 2\n$");
  EXPECT_EXIT(SampleRing(0).pop_run(1), ExitedWithCode(1),
              "^index out of bounds: the len is 0 but the index is 0\n$");
  EXPECT_EXIT(SampleRing(0).pops_before_own_pushes(), ExitedWithCode(1),
              "^index out of bounds: the len is 0 but the index is 0\n$");
  // A run past the array's end would read outside it.
  EXPECT_EXIT(SampleRing(8).pop_run(9), ExitedWithCode(1),
              "^index out of bounds: the len is 8 but the index is 8\n$");
}

TEST(SampleRingDeathTest, SizesBeyondMemoryStopWithTheirCause) {
  EXPECT_EXIT(SampleRing(UINT64_MAX / 2), ExitedWithCode(1), "^capacity overflow\n$");
  EXPECT_EXIT(SampleRing(uint64_t{1} << 58), ExitedWithCode(1),
              // Not anchored at the start: a sanitizer's allocator may warn first.
              "memory allocation of 1152921504606846976 bytes failed\n$");
}

}  // namespace
