/*
 * Merges the timeline's track indices with those sampled in each asset's data.
 */
#include "tools/preview/preview_tracks.h"

#include <set>

#include "tools/source/sampled_tracks.h"

namespace qz::preview {

std::vector<uint16_t> tracks_read(const ProjectModel& project) {
  // The set gives the ascending order and drops repeats, as when a keyed track is also sampled.
  std::set<uint16_t> tracks;
  for (const auto& [track, keys] : project.timeline.tracks) tracks.insert(track);
  for (const Asset& asset : project.assets) source::add_sampled_tracks(project, asset.data, tracks);
  return {tracks.begin(), tracks.end()};
}

}  // namespace qz::preview
