// The "TIME" section: cue durations, then float and integer keys that name a
// cue by index. Keys land per track, ordered by time, with the 16.16 rule
// deciding when a later key replaces an earlier one.
#include <algorithm>
#include <cmath>

#include "common/convert.h"
#include "common/fatal.h"
#include "project/blob_reader.h"
#include "project/project_model.h"

namespace qz {
namespace {

// A total order on key times in which every NaN sorts after all numbers, so
// a track stays sorted whatever the durations summed to.
uint64_t time_order(float time) {
  if (std::isnan(time)) return uint64_t{1} << 32;
  uint32_t bits = float_bits(time);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The cue index of a key, checked against the N + 1 cue times.
float cue_time(const std::vector<float>& cues, uint16_t cue) {
  if (cue >= cues.size()) fatal_index_out_of_bounds(cues.size(), cue);
  return cues[cue];
}

// N durations -> N + 1 cue times, summed in single precision. The count is
// trusted only as far as the bytes of the durations exist.
std::vector<float> read_cues(BlobReader& reader) {
  uint32_t count = reader.read_u32();
  std::vector<float> cues;
  cues.reserve(std::min<uint64_t>(count, reader.remaining() / 4) + 1);
  cues.push_back(0.0f);
  for (uint32_t i = 0; i < count; ++i) cues.push_back(cues.back() + reader.read_f32());
  return cues;
}

}  // namespace

uint32_t same_key_identity(float time) {
  // Both halves go through the system's float-to-integer rule, so huge and
  // NaN times give 0 halves instead of undefined conversions.
  uint16_t whole = uint16_t(uint64_t(trunc_to_i64(time)));
  uint16_t fraction = uint16_t(uint64_t(trunc_to_i64(time * 65536.0f)));
  return uint32_t(whole) << 16 | fraction;
}

void Timeline::insert(uint16_t track, float time, TimelineKey key) {
  std::vector<TimedKey>& keys = tracks[track];
  FlatMap<uint32_t, float>& index = same_key_index[track];
  auto by_time = [](const TimedKey& k, uint64_t order) { return time_order(k.time) < order; };

  auto [known, fresh] = index.try_emplace(same_key_identity(time), time);
  if (!fresh) {
    // The same key: take over kind, flag and value, keep the first time.
    auto it = std::lower_bound(keys.begin(), keys.end(), time_order(known->second), by_time);
    it->key = key;
    return;
  }
  auto at = std::lower_bound(keys.begin(), keys.end(), time_order(time), by_time);
  keys.insert(at, TimedKey{time, key});
}

Timeline read_timeline_section(BlobReader& reader) {
  reader.discard(4);  // the section length; the counts give the end
  Timeline timeline;
  timeline.cues = read_cues(reader);

  uint32_t float_keys = reader.read_u32();
  for (uint32_t i = 0; i < float_keys; ++i) {
    uint16_t cue = reader.read_u16();
    uint16_t track = reader.read_u16();
    uint32_t value = reader.read_u32();
    bool interpolate = reader.read_u8() == 1;  // only the value 1 is true
    float time = cue_time(timeline.cues, cue);
    timeline.insert(track, time, TimelineKey{KeyKind::Float, interpolate, value});
  }

  uint32_t int_keys = reader.read_u32();
  for (uint32_t i = 0; i < int_keys; ++i) {
    uint16_t cue = reader.read_u16();
    uint16_t track = reader.read_u16();
    uint32_t value = reader.read_u32();
    float time = cue_time(timeline.cues, cue);
    timeline.insert(track, time, TimelineKey{KeyKind::Int, false, value});
  }
  return timeline;
}

}  // namespace qz
