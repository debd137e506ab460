// The parsed project: op list, symbol table, assets and timeline keys, and the
// container parse that produces it from a blob.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/flat_map.h"
#include "project/op_kinds.h"
#include "project/tune_section.h"

namespace qz {

class BlobReader;

// ---- ops ----------------------------------------------------------------

// One decoded op; fields its kind does not fill are zero.
struct OpRecord {
  uint8_t kind = 0;                   // an OpKind (project/op_kinds.h)
  uint8_t flag = 0;                   // 0 or 1
  uint16_t index = 0;                 // label, symbol or resource slot
  uint32_t asset_a = 0;               // first asset id
  uint32_t asset_b = 0;               // second asset id
  std::array<uint32_t, 4> formats{};  // attachment format codes 0 to 3
  bool operator==(const OpRecord&) const = default;
};

// ---- symbols ------------------------------------------------------------

// Names addressed by a 16-bit index. `text` holds the stored bytes followed
// by one guard NUL that is not part of the text, so a name can never be read
// past the table's end.
struct SymbolTable {
  std::vector<uint8_t> text{0};  // text_length() bytes + guard NUL
  std::vector<uint32_t> offsets;

  // A table whose guard was dropped (text emptied by hand) has no text.
  uint32_t text_length() const { return text.empty() ? 0 : static_cast<uint32_t>(text.size() - 1); }
};

// A table's text and offsets wherever they are stored (the model's table or
// the engine's copy). `text[length]` must be readable and zero, unless
// length is 0, when `text` may be null.
struct SymbolView {
  const uint8_t* text = nullptr;
  uint32_t length = 0;
  std::span<const uint32_t> offsets;
};

SymbolView view_of(const SymbolTable& table);

// Address of a NUL-terminated name: the text at the index's offset, or at
// offset 0 for an index at or beyond the count. An offset at or past the
// text's length gives the empty text; a table without text gives the empty
// text for every index.
const char* symbol_text(const SymbolView& symbols, uint16_t index);
inline const char* symbol_text(const SymbolTable& table, uint16_t index) {
  return symbol_text(view_of(table), index);
}

// The NUL-terminated text that starts at `offset`, with the same rule for an
// offset at or past the end (the empty text). Lists every stored offset,
// also those beyond the 16-bit index range.
const char* text_at_offset(const SymbolView& symbols, uint32_t offset);

// symbol_text's name up to its NUL, but never more than `max_bytes` bytes:
// the bound that run-time readers of a name apply.
std::string_view symbol_name(const SymbolView& symbols, uint16_t index, size_t max_bytes);

// ---- assets -------------------------------------------------------------

struct Asset {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

// ---- timeline -----------------------------------------------------------

enum class KeyKind : uint8_t { Float = 0, Int = 1 };

struct TimelineKey {
  KeyKind kind = KeyKind::Float;
  bool interpolate = false;  // float keys only
  uint32_t value = 0;        // float bits or unsigned integer
};

struct TimedKey {
  float time = 0.0f;  // seconds, the cue time of the key
  TimelineKey key;
};

// For each track, its keys by ascending time. Two keys of one track are the
// same key when their times agree in 16.16 fixed point; the later replaces
// the earlier's kind, flag and value and keeps its time.
struct Timeline {
  std::vector<float> cues;  // N + 1 cue times; empty without a section
  FlatMap<uint16_t, std::vector<TimedKey>> tracks;

  // Adds a key to its track, or replaces the same key (fill `tracks` only
  // through here, so that the identity index below stays in step).
  void insert(uint16_t track, float time, TimelineKey key);

  // Per track: the 16.16 identity of each stored key -> its time, so that a
  // key finds the one it replaces without walking the track.
  FlatMap<uint16_t, FlatMap<uint32_t, float>> same_key_index;
};

// The 16.16 fixed-point identity of a key time: the integer part in the
// high half, the low 16 bits of time * 65536 in the low half.
uint32_t same_key_identity(float time);

// ---- the model ----------------------------------------------------------

struct ProjectModel {
  std::vector<OpRecord> ops;
  SymbolTable symbols;
  std::vector<Asset> assets{Asset{0, {0}}};  // entry 0: the placeholder asset
  Timeline timeline;
  TuneVoices tune;  // the last "TUNE" section's voices; none: the show's tune
};

// Parses a blob. Every malformed input stops the process with its message.
ProjectModel deserialize(std::span<const uint8_t> blob);

// The tune a blob carries, parsed as deserialize parses it (no voices: the
// blob plays the show's tune).
TuneVoices blob_tune(std::span<const uint8_t> blob);

// The section readers, each called just after its tag.
void read_op_section(BlobReader& reader, std::vector<OpRecord>& ops);
SymbolTable read_symbol_section(BlobReader& reader);
std::vector<Asset> read_asset_section(BlobReader& reader);
Timeline read_timeline_section(BlobReader& reader);

// The data of the first asset with `id`, or the placeholder's one zero byte.
std::span<const uint8_t> find_asset(const ProjectModel& model, uint32_t id);

// find_asset in one step: the first record of each id, found by a binary
// search of a table built once. The asset list must not change while an
// index is used.
class AssetIndex {
 public:
  AssetIndex() = default;
  explicit AssetIndex(const std::vector<Asset>& assets);
  // The entry whose data find_asset answers for `id`: its first record, or
  // entry 0 (the placeholder) when no record has it.
  size_t entry(uint32_t id) const;
  // find_asset's answer for `id`.
  std::span<const uint8_t> find(uint32_t id) const;

 private:
  const std::vector<Asset>* assets_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> by_id_;  // (id, first entry), by id
};

// Section tags as big-endian numbers.
constexpr uint32_t tag_of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kMagic = tag_of("vrix");
// True when `bytes` start with the blob magic: a blob whatever its name, and
// never a project source.
constexpr bool is_blob(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                               uint32_t(bytes[2]) << 8 | uint32_t(bytes[3])) == kMagic;
}
constexpr uint32_t kTagOps = tag_of("OPse");
constexpr uint32_t kTagSymbols = tag_of("SYBO");
constexpr uint32_t kTagAssets = tag_of("ASSE");
constexpr uint32_t kTagTimeline = tag_of("TIME");
constexpr uint32_t kTagTune = tag_of("TUNE");

}  // namespace qz
