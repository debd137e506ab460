#include "engine/show_clock.h"

#include <cmath>
#include <cstdint>

#include "common/convert.h"

namespace qz {

float tick_seconds(uint64_t elapsed_ns) {
  uint64_t seconds = elapsed_ns / 1000000000u;
  uint32_t ms = static_cast<uint32_t>(elapsed_ns % 1000000000u / 1000000u);  // 0 to 999
  return static_cast<float>(ms) * 0.001f + static_cast<float>(seconds);
}

namespace {

// Saturating: a time beyond the 64-bit range is past any row, NaN is step 0.
int64_t step_of(float steps) {
  if (steps >= 9223372036854775808.0f) return INT64_MAX;
  if (steps < -9223372036854775808.0f) return INT64_MIN;
  return trunc_to_i64(steps);
}

}  // namespace

bool show_ended(uint64_t rows, float rate, float show_time) {
  if (rows == 0) return true;
  int64_t step = step_of(std::floor(show_time * rate));
  return !(static_cast<int64_t>(rows - 1) > step);
}

}  // namespace qz
