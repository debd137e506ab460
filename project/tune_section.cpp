// The reader of the tune section: every count is checked against the bytes
// that remain before anything is allocated for it, and the tune's shape
// against the limits before a synthesizer sizes its ring by it.
#include "project/tune_section.h"

#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "project/blob_reader.h"

namespace qz {

uint64_t tune_voice_units(const std::vector<uint16_t>& words) {
  uint64_t units = 0;
  for (uint16_t word : words) units += word & 0xFF;
  return units;
}

std::string tune_shape_error(const TuneVoices& voices) {
  if (voices.empty() || voices.size() > kMaxTuneVoices)
    return "a tune has 1 to " + std::to_string(kMaxTuneVoices) + " voices, not " +
           std::to_string(voices.size());
  for (size_t v = 0; v < voices.size(); ++v) {
    uint64_t units = tune_voice_units(voices[v]);
    if (units > kMaxTuneUnits) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.4f", double(units) / kTuneUnitsPerSecond);
      return "tune voice " + std::to_string(v + 1) + " lasts " + seconds +
             " s, more than the limit of " + std::to_string(kMaxTuneSeconds) + " s";
    }
  }
  return "";
}

TuneVoices read_tune_section(BlobReader& reader) {
  reader.read_u32();  // the length: the parse below says where the section ends
  uint16_t count = reader.read_u16();
  if (count == 0 || count > kMaxTuneVoices)
    fatal("a tune has 1 to " + std::to_string(kMaxTuneVoices) + " voices, not " +
          std::to_string(count));
  TuneVoices voices;
  for (uint16_t v = 0; v < count; ++v) {
    uint32_t words = reader.read_u32();
    // A count beyond the bytes left fails where the reads would, at the end.
    if (uint64_t(words) * 2 > reader.remaining()) fatal_out_of_data(reader.size(), reader.size());
    std::vector<uint16_t>& voice = voices.emplace_back();
    voice.reserve(words);
    for (uint32_t i = 0; i < words; ++i) voice.push_back(reader.read_u16());
  }
  std::string error = tune_shape_error(voices);
  if (!error.empty()) fatal(error);
  return voices;
}

}  // namespace qz
