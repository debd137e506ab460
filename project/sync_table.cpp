// Baking the timeline into the sync table, and the one-lookup samplers.
// All key search and interpolation happens here, once, before the show.
#include "project/sync_table.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/budgets.h"
#include "common/convert.h"
#include "common/fatal.h"
#include "common/message_text.h"

namespace qz {
namespace {

// floor(120 * time) as a row, or false when the time gives none (negative,
// NaN, or beyond the table).
bool row_of_time(float time, uint64_t rows, uint64_t& row) {
  float f = std::floor(kStepsPerSecond * time);
  if (!(f >= 0.0f) || !(f < 18446744073709551616.0f)) return false;
  row = static_cast<uint64_t>(f);
  return row < rows;
}

// rows = ceil(T * 120) + 1 for the largest key time T (at least 0).
uint64_t row_count(const Timeline& timeline) {
  float largest = 0.0f;
  for (const auto& [track, keys] : timeline.tracks) {
    for (const TimedKey& k : keys) {
      if (k.time > largest) largest = k.time;  // NaN never counts
    }
  }
  float steps = std::ceil(largest * kStepsPerSecond);
  // Beyond 64 bits no byte count describes the table: exhaustion at once.
  if (!(steps < 18446744073709551616.0f)) fatal_out_of_memory(SIZE_MAX);
  uint64_t rows = static_cast<uint64_t>(steps);
  return rows + 1;
}

// rows * cols cells, sized only when the byte count fits; a table that no
// allocator could hold is the memory-exhaustion stop with its size.
void allocate_cells(SyncTable& table) {
  constexpr uint64_t kCell = sizeof(SyncCell);
  uint64_t rows = table.rows, cols = table.cols;
  if (cols != 0 && rows > UINT64_MAX / cols) fatal_out_of_memory(SIZE_MAX);
  uint64_t count = rows * cols;
  if (count > UINT64_MAX / kCell) fatal_out_of_memory(SIZE_MAX);
  // A few changed bytes of a timeline can ask for gigabytes; the budget is
  // checked before anything is allocated.
  uint64_t bytes = count * kCell + cols;
  if (bytes > kMaxSyncTableBytes) {
    MessageText text;
    text.add("sync table of ").add(rows).add(" rows x ").add(cols).add(" columns needs ");
    text.add(bytes).add(" bytes, more than the limit of ").add(kMaxSyncTableBytes);
    fatal(text.view());
  }
  table.cells.resize(size_t(count));  // a failed request stops with its size
  table.column_flags.assign(size_t(cols), 0);
}

SyncCell& cell(SyncTable& t, uint64_t row, uint64_t col) { return t.cells[row * t.cols + col]; }

bool is_empty(const SyncCell& c) { return c.kind == uint8_t(CellKind::Empty); }

// Step 2: every key with a row lands in its cell; keys of one track come in
// time order, so where rows coincide the later time is placed last and stays.
void place_keys(SyncTable& table, const Timeline& timeline) {
  for (const auto& [track, keys] : timeline.tracks) {
    uint64_t col = uint64_t(track - table.first);
    for (const TimedKey& k : keys) {
      table.column_flags[col] = 1;
      uint64_t row;
      if (!row_of_time(k.time, table.rows, row)) continue;  // no row: left out
      cell(table, row, col) =
          SyncCell{uint8_t(k.key.kind), uint8_t(k.key.interpolate ? 1 : 0), k.key.value};
    }
  }
}

// Step 3: an integer cell holds down its column until the next filled cell.
// Columns without keys have nothing to hold and are not walked.
void hold_integers(SyncTable& table) {
  for (uint64_t col = 0; col < table.cols; ++col) {
    if (table.column_flags[col] == 0) continue;
    for (uint64_t row = 0; row + 1 < table.rows; ++row) {
      const SyncCell& here = cell(table, row, col);
      SyncCell& below = cell(table, row + 1, col);
      if (here.kind == uint8_t(CellKind::Int) && is_empty(below)) below = here;
    }
  }
}

// A run of empty rows r0+1 .. r1-1 between the anchor r0 and the key at r1.
// A ramp accumulates in double from the anchor, one step per row.
void fill_run(SyncTable& table, uint64_t col, uint64_t r0, uint64_t r1) {
  const SyncCell anchor = cell(table, r0, col);
  const SyncCell* end = r1 < table.rows ? &cell(table, r1, col) : nullptr;
  bool ramp = end != nullptr && anchor.kind == uint8_t(CellKind::Float) && anchor.interpolate &&
              end->kind == uint8_t(CellKind::Float);
  if (!ramp) {
    for (uint64_t r = r0 + 1; r < r1; ++r) cell(table, r, col) = anchor;
    return;
  }
  double a = double(bits_float(anchor.value));
  double b = double(bits_float(end->value));
  double step = (b - a) / double(r1 - r0);
  double value = a;
  for (uint64_t r = r0 + 1; r < r1; ++r) {
    value += step;
    cell(table, r, col) = SyncCell{uint8_t(CellKind::Float), 1, float_bits(float(value))};
  }
}

// Step 4: leading runs stay empty; every other run is filled from its anchor,
// a run that reaches the last row as copies.
void fill_gaps(SyncTable& table) {
  for (uint64_t col = 0; col < table.cols; ++col) {
    if (table.column_flags[col] == 0) continue;
    uint64_t row = 0;
    while (row < table.rows && is_empty(cell(table, row, col))) ++row;  // the leading run
    while (row < table.rows) {
      uint64_t anchor = row;
      uint64_t next = anchor + 1;
      while (next < table.rows && is_empty(cell(table, next, col))) ++next;
      if (next > anchor + 1) fill_run(table, col, anchor, next);
      row = next;
    }
  }
}

// The row of a sampling time: NaN reads row 0, anything beyond the table
// (infinite or huge times too) clamps to the first or last row.
uint64_t sample_row(const SyncTable& table, float time) {
  float f = std::floor(time * table.rate);
  if (!(f > 0.0f)) return 0;
  uint64_t last = table.rows - 1;
  if (!(f < float(last))) return last;
  uint64_t row = static_cast<uint64_t>(f);
  return row < last ? row : last;
}

// The cell that a sample reads, or null outside first ... last.
const SyncCell* sample_cell(const SyncTable& table, uint16_t track, float time) {
  if (track < table.first || track > table.last || table.rows == 0) return nullptr;
  uint64_t col = uint64_t(track - table.first);
  if (col >= table.cols) return nullptr;
  return &table.cells[sample_row(table, time) * table.cols + col];
}

}  // namespace

SyncTable bake(const Timeline& timeline) {
  SyncTable table;
  // 1. Range and length. A table without keys keeps first 65,535 and last 0:
  //    1 row of 2 empty columns. With keys, the columns span first ... last
  //    (65,536 for tracks 0 and 65,535: no wrap-around that would misplace keys).
  for (const auto& [track, keys] : timeline.tracks) {
    if (keys.empty()) continue;
    if (track < table.first) table.first = track;
    if (track > table.last) table.last = track;
  }
  bool has_keys = table.first <= table.last;
  table.cols = has_keys ? uint64_t(table.last - table.first) + 1 : 2;
  table.rows = row_count(timeline);
  allocate_cells(table);
  if (!has_keys) return table;
  // 2. Placement, integer hold, gap runs.
  place_keys(table, timeline);
  hold_integers(table);
  fill_gaps(table);
  return table;
}

float sample_float(const SyncTable& table, uint16_t track, float time) {
  const SyncCell* c = sample_cell(table, track, time);
  if (c == nullptr) return 0.0f;
  if (c->kind == uint8_t(CellKind::Float)) return bits_float(c->value);
  if (c->kind == uint8_t(CellKind::Int)) return float(c->value);  // as unsigned
  return 0.0f;
}

uint32_t sample_int(const SyncTable& table, uint16_t track, float time) {
  const SyncCell* c = sample_cell(table, track, time);
  if (c == nullptr) return 0;
  if (c->kind == uint8_t(CellKind::Float)) return trunc_low32(bits_float(c->value));
  if (c->kind == uint8_t(CellKind::Int)) return c->value;
  return 0;
}

}  // namespace qz
