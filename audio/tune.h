// The show's tune: 103 note words for the one-voice synthesizer.
//
//   15          8 7           0
//  [ note number |  duration   ]   note 69 = 440 Hz, 0 = rest; duration in units
#pragma once

#include <cstdint>
#include <vector>

namespace qz::audio {

using TuneWord = uint16_t;

constexpr uint8_t tune_note(TuneWord word) { return uint8_t(word >> 8); }
constexpr uint8_t tune_duration(TuneWord word) { return uint8_t(word & 0xFF); }

// The 51 note words, each followed by the rest 0x0001, then the closing rest 0x0020.
std::vector<TuneWord> show_tune();

}  // namespace qz::audio
