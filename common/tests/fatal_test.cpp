// The fatal path: exact texts, status 1, and exhaustion reported with its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "common/fatal.h"

namespace {

using ::testing::ExitedWithCode;

TEST(FatalDeathTest, MessagesAreExactAndExitWithStatusOne) {
  EXPECT_EXIT(qz::fatal("Broken magick"), ExitedWithCode(1), "^Broken magick\n$");
  EXPECT_EXIT(qz::fatal_index_out_of_bounds(100, 250), ExitedWithCode(1),
              "^index out of bounds: the len is 100 but the index is 250\n$");
  EXPECT_EXIT(qz::fatal_out_of_data(12, 12), ExitedWithCode(1), "^out of data at 12 / 12\n$");
  EXPECT_EXIT(qz::fatal_index_out_of_bounds(4, UINT64_MAX), ExitedWithCode(1),
              "the index is 18446744073709551615\n$");
  EXPECT_EXIT(qz::fatal_divide_by_zero(), ExitedWithCode(1), "^attempt to divide by zero\n$");
  EXPECT_EXIT(qz::fatal_remainder_by_zero(), ExitedWithCode(1),
              "^attempt to calculate the remainder with a divisor of zero\n$");
}

TEST(FatalDeathTest, ExhaustionNamesTheFailedRequest) {
  // Far beyond any machine's memory, but a valid size_t. Not anchored at the
  // start: a sanitizer's allocator may warn before the message.
  const size_t huge = size_t{1} << 62;
  EXPECT_EXIT(
      {
        void* p = ::operator new(huge);
        ::operator delete(p);
      },
      ExitedWithCode(1), "memory allocation of 4611686018427387904 bytes failed\n$");
  EXPECT_EXIT(
      {
        std::vector<uint8_t> v;
        v.resize(huge);
      },
      ExitedWithCode(1), "memory allocation of 4611686018427387904 bytes failed\n$");
}

TEST(FatalDeathTest, TwoThreadsFailingAtOncePrintOneWholeMessage) {
  EXPECT_EXIT(
      {
        std::thread other([] { qz::fatal("second failure from the other thread"); });
        qz::fatal("first failure from the main thread");
      },
      ExitedWithCode(1),
      ::testing::AnyOf(::testing::Eq("first failure from the main thread\n"),
                       ::testing::Eq("second failure from the other thread\n")));
}

// The clean-up runs before the message (a tool ends its progress line
// there), and a stop from inside it still ends the process with a message.
TEST(FatalDeathTest, TheCleanUpRunsOnceBeforeTheMessage) {
  EXPECT_EXIT(
      {
        qz::set_fatal_cleanup([] {
          std::fputs("[clean-up]", stderr);
          std::fflush(stderr);
        });
        qz::fatal("stopped");
      },
      ExitedWithCode(1), "^\\[clean-up\\]stopped\n$");
  EXPECT_EXIT(
      {
        qz::set_fatal_cleanup([] { qz::fatal("failed inside the clean-up"); });
        qz::fatal("stopped");
      },
      ExitedWithCode(1), "^failed inside the clean-up\n$");
}

}  // namespace
