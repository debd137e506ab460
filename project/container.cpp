// The "vrix" container: magic, two header words, then tagged sections, each
// handed to its reader. Unknown sections are skipped by their length.
#include <cstdint>

#include "common/fatal.h"
#include "project/blob_reader.h"
#include "project/project_model.h"

namespace qz {

ProjectModel deserialize(std::span<const uint8_t> blob) {
  if (blob.size() < 4) fatal("Not enough data");
  BlobReader reader(blob);
  if (reader.read_u32() != kMagic) fatal("Broken magick");
  // The header words carry nothing the system uses; only their room counts.
  reader.read_u16();
  reader.read_u16();

  ProjectModel model;  // starts as the model of a blob without sections
  while (reader.position() < reader.size()) {
    // Each reader leaves the position where its own parse stopped; the next
    // tag is read from there, not from where the length field points.
    uint32_t tag = reader.read_u32();
    switch (tag) {
      case kTagOps: read_op_section(reader, model.ops); break;
      case kTagSymbols: model.symbols = read_symbol_section(reader); break;
      case kTagAssets: model.assets = read_asset_section(reader); break;
      case kTagTimeline: model.timeline = read_timeline_section(reader); break;
      case kTagTune: model.tune = read_tune_section(reader); break;
      default: reader.advance(reader.read_u32()); break;  // past the end ends the loop
    }
  }
  return model;
}

TuneVoices blob_tune(std::span<const uint8_t> blob) { return deserialize(blob).tune; }

}  // namespace qz
