// The baked timeline: one row per 1/120 s, one column per track in
// first ... last, so that a parameter is read with one lookup at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "project/project_model.h"

namespace qz {

constexpr float kStepsPerSecond = 120.0f;

enum class CellKind : uint8_t { Float = 0, Int = 1, Empty = 2 };

struct SyncCell {
  uint8_t kind = uint8_t(CellKind::Empty);  // a CellKind
  uint8_t interpolate = 0;                  // 0 or 1
  uint32_t value = 0;                       // float bits or unsigned integer
};

struct SyncTable {
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::vector<SyncCell> cells;        // rows * cols, row-major
  std::vector<uint8_t> column_flags;  // 1 where the column's track has keys
  float rate = kStepsPerSecond;       // steps per second
  uint16_t first = 65535;             // lowest track with keys
  uint16_t last = 0;                  // highest track with keys
};

SyncTable bake(const Timeline& timeline);

// The value of `track` at `time` seconds: 0 outside first ... last, the row
// clamped to the table (a NaN time reads row 0).
float sample_float(const SyncTable& table, uint16_t track, float time);
uint32_t sample_int(const SyncTable& table, uint16_t track, float time);

}  // namespace qz
