// The project's own tune: a "TUNE" section of the blob that carries note
// words for one or more voices of the synthesizer. Readers that do not know
// the tag skip it by its length, so a blob with a tune still plays anywhere;
// a blob without one plays the show's tune.
//
//   "TUNE" u32 length
//     u16 voice count                       1 to kMaxTuneVoices
//     per voice: u32 word count, then that many u16 words
//                [ note number (69 = 440 Hz, 0 = rest) | duration in units ]
#pragma once

#include <cstdint>
#include <vector>

namespace qz {

class BlobReader;
class MessageText;

// Voices the synthesizer mixes, and how long one may play. A unit is the
// voice's 0.0625 s; the ring that holds the rendered tune grows with the
// length, so the length is bounded where the tune is read.
constexpr uint32_t kMaxTuneVoices = 8;
constexpr uint32_t kMaxTuneSeconds = 300;
constexpr uint32_t kTuneUnitsPerSecond = 16;
constexpr uint64_t kMaxTuneUnits = uint64_t(kMaxTuneSeconds) * kTuneUnitsPerSecond;
// Note numbers a tune may hold: 0 is the rest, 127 the top of the MIDI range.
constexpr uint32_t kMaxTuneNote = 127;

// The note words of each voice, in voice order; no voices: no tune.
using TuneVoices = std::vector<std::vector<uint16_t>>;

// Units a voice's words add up to.
uint64_t tune_voice_units(const std::vector<uint16_t>& words);

// Whether the tune's shape (voice count, lengths) is one the synthesizer
// takes; when not, `why` says what is wrong.
bool tune_shape_fits(const TuneVoices& voices, MessageText& why);

// Reads the payload of a "TUNE" section, just after its tag. A tune of a
// shape the synthesizer does not take is a fatal stop with its reason.
TuneVoices read_tune_section(BlobReader& reader);

}  // namespace qz
