// The "ASSE" section: id-tagged byte strings after a placeholder entry, and
// the lookup by id that every op parameter goes through.
#include <algorithm>
#include <utility>

#include "project/blob_reader.h"
#include "project/project_model.h"

namespace qz {

std::vector<Asset> read_asset_section(BlobReader& reader) {
  uint32_t section_length = reader.read_u32();
  uint64_t end = reader.position() + section_length;
  uint32_t count = reader.read_u32();
  std::vector<Asset> assets{Asset{0, {0}}};  // the placeholder comes first
  for (uint32_t read = 0; read < count && reader.position() < end; ++read) {
    Asset asset;
    asset.id = reader.read_u32();
    uint32_t length = reader.read_u32();
    std::span<const uint8_t> data = reader.read_bytes(length);  // checked before copying
    asset.data.assign(data.begin(), data.end());
    assets.push_back(std::move(asset));
  }
  return assets;
}

namespace {

// A model always starts with the placeholder; an empty list (built by hand)
// still answers with its one zero byte.
std::span<const uint8_t> placeholder(const std::vector<Asset>& assets) {
  static constexpr uint8_t kPlaceholder[1] = {0};
  return assets.empty() ? std::span<const uint8_t>(kPlaceholder) : assets[0].data;
}

}  // namespace

std::span<const uint8_t> find_asset(const ProjectModel& model, uint32_t id) {
  for (const Asset& asset : model.assets) {
    if (asset.id == id) return asset.data;
  }
  return placeholder(model.assets);
}

AssetIndex::AssetIndex(const std::vector<Asset>& assets) : assets_(&assets) {
  by_id_.reserve(assets.size());
  for (size_t i = 0; i < assets.size(); ++i) by_id_.emplace_back(assets[i].id, uint32_t(i));
  // By id, and within an id by entry, so the first of each run is the first record.
  std::sort(by_id_.begin(), by_id_.end());
  by_id_.erase(std::unique(by_id_.begin(), by_id_.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               by_id_.end());
}

size_t AssetIndex::entry(uint32_t id) const {
  auto found = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(id, uint32_t(0)));
  return found != by_id_.end() && found->first == id ? found->second : 0;
}

std::span<const uint8_t> AssetIndex::find(uint32_t id) const {
  static const std::vector<Asset> kNone;
  const std::vector<Asset>& assets = assets_ != nullptr ? *assets_ : kNone;
  return assets.empty() ? placeholder(assets) : std::span<const uint8_t>(assets[entry(id)].data);
}

}  // namespace qz
