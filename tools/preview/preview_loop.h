// The section of the show that the preview plays over and over: two keys
// mark its start and end at the current time, a third clears it. Its bounds
// are output samples of the music (whole frames), so that the music returns
// inside its mixing on the exact sample of the start while the picture's
// clock returns by the same length when it crosses the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qz::preview {

struct LoopMarks {
  uint64_t start = 0;                      // output sample of the section's start
  std::optional<uint64_t> end;             // after start; absent: no loop
};

enum class LoopKey : uint8_t { Start, End, Clear };

// What a loop key did: the line the preview prints, and whether picture and
// music go to the loop's start now (a new end starts the loop at once).
struct LoopStep {
  std::string said;
  bool to_start = false;
};

// Applies `key` at output sample `at` of a stream of `rate` frames a second.
// A start at or after the end drops the end; an end at or before the start
// is refused with a word and changes nothing.
LoopStep mark_loop(LoopMarks& marks, LoopKey key, uint64_t at, uint32_t rate);

// The picture's show time after its clock moved from `before` to `now`
// seconds: back by the loop's length, as often as needed, when it crossed
// the loop's end from before it (a seek past the end plays on, as the music
// does); `now` otherwise.
double looped_time(const LoopMarks& marks, double before, double now, uint32_t rate);

}  // namespace qz::preview
