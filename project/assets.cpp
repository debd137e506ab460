// The "ASSE" section: id-tagged byte strings after a placeholder entry, and
// the lookup by id that every op parameter goes through.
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

std::span<const uint8_t> find_asset(const ProjectModel& model, uint32_t id) {
  for (const Asset& asset : model.assets) {
    if (asset.id == id) return asset.data;
  }
  // A model always starts with the placeholder; an empty list (built by hand)
  // still answers with its one zero byte.
  static constexpr uint8_t kPlaceholder[1] = {0};
  return model.assets.empty() ? std::span<const uint8_t>(kPlaceholder) : model.assets[0].data;
}

}  // namespace qz
