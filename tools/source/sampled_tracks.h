// The tracks that expression code samples. An expression samples a track as
// three tokens: the track's symbol, the symbol "sync" or "syncInt", and the
// call. Looking for that sequence finds them without telling expressions
// from other assets: shader text holds no byte 0x03, and seven bytes of an
// image that happen to spell it name at worst one track too many.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "project/project_model.h"

namespace qz::source {

// Adds the symbol of every track that `code` samples to `tracks`.
void add_sampled_tracks(const ProjectModel& project, std::span<const uint8_t> code,
                        std::set<uint16_t>& tracks);

}  // namespace qz::source
