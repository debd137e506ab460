// The preview's loop marks and the picture's return at the loop's end.
#include "tools/preview/preview_loop.h"

#include <cmath>
#include <cstdio>

#include "tools/preview/preview_music.h"

namespace qz::preview {
namespace {

std::string seconds_text(uint64_t sample, uint32_t rate) {
  char text[32];
  // With two samples a frame and 44100 frames a second, sample 88200 is frame 44100 and reads
  // "1.000 s".
  std::snprintf(text, sizeof text, "%.3f s", music_time_of(sample, rate));
  return text;
}

std::string loop_text(const LoopMarks& marks, uint32_t rate) {
  if (!marks.end) return "preview: the loop starts at " + seconds_text(marks.start, rate) +
                         " and has no end yet";
  return "preview: loop from " + seconds_text(marks.start, rate) + " to " +
         seconds_text(*marks.end, rate);
}

}  // namespace

LoopStep mark_loop(LoopMarks& marks, LoopKey key, uint64_t at, uint32_t rate) {
  switch (key) {
    case LoopKey::Start:
      marks.start = at;
      // Keeps the end after the start, which looped_time needs: it takes a remainder by their
      // distance.
      if (marks.end && *marks.end <= at) marks.end.reset();
      return {loop_text(marks, rate)};
    case LoopKey::End:
      // Until a start is marked it is 0, so an end alone loops from the beginning of the show.
      if (at <= marks.start)
        return {"preview: the loop's end must come after its start, " +
                seconds_text(marks.start, rate)};
      marks.end = at;
      return {loop_text(marks, rate), true};
    case LoopKey::Clear:
      marks = LoopMarks{};
      return {"preview: no loop"};
  }
  return {};
}

double looped_time(const LoopMarks& marks, double before, double now, uint32_t rate) {
  if (!marks.end) return now;
  double start = music_time_of(marks.start, rate);
  double end = music_time_of(*marks.end, rate);
  if (!(before < end && now >= end)) return now;
  // With a loop from 10 to 14, a clock at 14.5 returns to 10.5. One that moved from 13 to 23 is 9
  // past the end; the remainder by 4 is 1, which gives 11.
  return start + std::fmod(now - end, end - start);
}

}  // namespace qz::preview
