// An expression samples a track as three tokens: the track's symbol, the
// symbol "sync" or "syncInt", and the call. Looking for that sequence in
// every asset finds them without telling expressions from other assets:
// shader text holds no byte 0x03, and seven bytes of an image that happen
// to spell it name at worst one track too many in the panel.
#include "tools/preview/preview_tracks.h"

#include <set>
#include <string_view>

#include "espresso/expr_codes.h"

namespace qz::preview {
namespace {

constexpr size_t kSampleLength = 7;  // symbol (3 bytes), symbol (3 bytes), call

uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t at) {
  return uint16_t((bytes[at] << 8) | bytes[at + 1]);
}

bool is_sampler(const ProjectModel& project, uint16_t symbol) {
  std::string_view name = symbol_text(project.symbols, symbol);
  return name == "sync" || name == "syncInt";
}

}  // namespace

std::vector<uint16_t> tracks_read(const ProjectModel& project) {
  std::set<uint16_t> tracks;
  for (const auto& [track, keys] : project.timeline.tracks) tracks.insert(track);
  for (const Asset& asset : project.assets) {
    const std::vector<uint8_t>& b = asset.data;
    for (size_t i = 0; i + kSampleLength <= b.size(); ++i) {
      if (b[i] != kCodeSymbol || b[i + 3] != kCodeSymbol || b[i + 6] != kCodeCall) continue;
      if (is_sampler(project, u16_at(b, i + 4))) tracks.insert(u16_at(b, i + 1));
    }
  }
  return {tracks.begin(), tracks.end()};
}

}  // namespace qz::preview
