/*
 * Slides a seven-byte window over the code, one byte at a time, and collects the first symbol of
 * each window whose second symbol names a sampler.
 */
#include "tools/source/sampled_tracks.h"

#include <string_view>

#include "espresso/expr_codes.h"

namespace qz::source {
namespace {

constexpr size_t kSampleLength = 7;  // symbol (3 bytes), symbol (3 bytes), call

// High byte first: 0x01 0x02 reads as 0x0102.
uint16_t u16_at(std::span<const uint8_t> bytes, size_t at) {
  return uint16_t((bytes[at] << 8) | bytes[at + 1]);
}

bool is_sampler(const ProjectModel& project, uint16_t symbol) {
  std::string_view name = symbol_text(project.symbols, symbol);
  return name == "sync" || name == "syncInt";
}

}  // namespace

void add_sampled_tracks(const ProjectModel& project, std::span<const uint8_t> code,
                        std::set<uint16_t>& tracks) {
  // The length is added to i because size() - kSampleLength would wrap for code shorter than seven
  // bytes.
  for (size_t i = 0; i + kSampleLength <= code.size(); ++i) {
    if (code[i] != kCodeSymbol || code[i + 3] != kCodeSymbol || code[i + 6] != kCodeCall) continue;
    if (is_sampler(project, u16_at(code, i + 4))) tracks.insert(u16_at(code, i + 1));
  }
}

}  // namespace qz::source
