// The show clock: whole milliseconds per tick, and the end of the show on the
// sync table's rows and rate.
#include "engine/show_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qz {
namespace {

TEST(TickSeconds, WholeSecondsPlusWholeMilliseconds) {
  struct Case {
    uint64_t ns;
    float seconds;
  } cases[] = {
      {0, 0.0f},
      {999999, 0.0f},                           // below a millisecond: nothing
      {16700000, 16.0f * 0.001f},               // 16.7 ms adds 0.016
      {2999600000ull, 999.0f * 0.001f + 2.0f},  // 2.9996 s adds 2.999
      {1000000000ull, 1.0f},
      {86400ull * 1000000000ull + 5000000, 5.0f * 0.001f + 86400.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(tick_seconds(c.ns), c.seconds) << c.ns;
}

TEST(ShowEnded, AtTheLastRowOfTheSyncTable) {
  struct Case {
    uint64_t rows;
    float show_time;
    bool ended;
  } cases[] = {
      {0, 0.0f, true},  // no rows: the first tick ends the show
      {1, 0.0f, true},  // one row: floor(t * rate) is never below 0
      {2, 0.0f, false},      {2, 1.0f / 120.0f, true}, {3961, 32.99f, false},  // step 3958
      {3961, 33.0f, true},                                                     // step 3960
      {3961, 1.0e30f, true}, {3961, NAN, false},  // an unreadable time counts as step 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show_ended(c.rows, 120.0f, c.show_time), c.ended) << c.rows << " " << c.show_time;
  }
}

TEST(MonotonicCounter, NeverRunsBackwards) {
  uint64_t a = monotonic_ns();
  uint64_t b = monotonic_ns();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace qz
