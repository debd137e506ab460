// The melody of the show, written once as its note words; the short rests
// that separate the notes are added when the list is built.
#include "audio/tune.h"

#include <array>

namespace qz::audio {
namespace {

constexpr std::array<TuneWord, 51> kNoteWords = {
    0x4008, 0x4008, 0x4010, 0x4008, 0x4008, 0x4010, 0x4008, 0x4308,  //
    0x3C0C, 0x3E04, 0x4020, 0x4108, 0x4108, 0x410C, 0x4104, 0x4108,  //
    0x4008, 0x4008, 0x4004, 0x4004, 0x4008, 0x3E08, 0x3E08, 0x4008,  //
    0x3E10, 0x4310, 0x4008, 0x4008, 0x4010, 0x4008, 0x4008, 0x4010,  //
    0x4008, 0x4308, 0x3C0C, 0x3E04, 0x4020, 0x4108, 0x4108, 0x4108,  //
    0x4108, 0x4108, 0x4008, 0x4008, 0x4004, 0x4004, 0x4308, 0x4308,  //
    0x4108, 0x3E08, 0x3C20,
};

constexpr TuneWord kShortRest = 0x0001;    // one unit of silence after every note
constexpr TuneWord kClosingRest = 0x0020;  // two seconds at the end

}  // namespace

std::vector<TuneWord> show_tune() {
  std::vector<TuneWord> words;
  words.reserve(kNoteWords.size() * 2 + 1);
  for (TuneWord note : kNoteWords) {
    words.push_back(note);
    words.push_back(kShortRest);
  }
  words.push_back(kClosingRest);
  return words;
}

}  // namespace qz::audio
