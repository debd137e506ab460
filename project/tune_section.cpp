// The reader of the tune section: every count is checked against the bytes
// that remain before anything is allocated for it, and the tune's shape
// against the limits before a synthesizer sizes its ring by it. (The show
// reads it too: its messages are built without printf or strings.)
#include "project/tune_section.h"

#include "common/fatal.h"
#include "common/message_text.h"
#include "project/blob_reader.h"

namespace qz {
namespace {

void add_voice_count(MessageText& why, uint64_t count) {
  why.add("a tune has 1 to ").add(uint64_t(kMaxTuneVoices)).add(" voices, not ").add(count);
}

}  // namespace

uint64_t tune_voice_units(const std::vector<uint16_t>& words) {
  uint64_t units = 0;
  for (uint16_t word : words) units += word & 0xFF;
  return units;
}

bool tune_shape_fits(const TuneVoices& voices, MessageText& why) {
  if (voices.empty() || voices.size() > kMaxTuneVoices) {
    add_voice_count(why, voices.size());
    return false;
  }
  for (size_t v = 0; v < voices.size(); ++v) {
    uint64_t units = tune_voice_units(voices[v]);
    if (units <= kMaxTuneUnits) continue;
    why.add("tune voice ").add(uint64_t(v + 1)).add(" lasts ").add(units)
        .add(" units of 1/16 s, more than the limit of ").add(kMaxTuneUnits)
        .add(" (").add(uint64_t(kMaxTuneSeconds)).add(" s)");
    return false;
  }
  return true;
}

TuneVoices read_tune_section(BlobReader& reader) {
  reader.read_u32();  // the length: the parse below says where the section ends
  uint16_t count = reader.read_u16();
  MessageText why;
  if (count == 0 || count > kMaxTuneVoices) {
    add_voice_count(why, count);
    fatal(why.view());
  }
  TuneVoices voices;
  for (uint16_t v = 0; v < count; ++v) {
    uint32_t words = reader.read_u32();
    // A count beyond the bytes left fails where the reads would, at the end.
    if (uint64_t(words) * 2 > reader.remaining()) fatal_out_of_data(reader.size(), reader.size());
    std::vector<uint16_t>& voice = voices.emplace_back();
    voice.reserve(words);
    for (uint32_t i = 0; i < words; ++i) voice.push_back(reader.read_u16());
  }
  if (!tune_shape_fits(voices, why)) fatal(why.view());
  return voices;
}

}  // namespace qz
