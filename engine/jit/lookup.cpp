// The label tables of one code block: parallel arrays in order of first use,
// reached through a slot index per 16-bit id.
#include "engine/jit/lookup.h"

namespace qz {
namespace {

constexpr size_t kLabelIds = 65536;

// Position of `id` in its table, or `absent` when it is not there.
size_t find_id(const std::vector<uint32_t>& slots, uint16_t id, size_t absent) {
  if (slots.empty() || slots[id] == 0) return absent;
  return slots[id] - 1;
}

void note_slot(std::vector<uint32_t>& slots, uint16_t id, size_t position) {
  if (slots.empty()) slots.assign(kLabelIds, 0);
  slots[id] = static_cast<uint32_t>(position + 1);
}

}  // namespace

void Lookup::add_reference(uint16_t id, uint64_t offset) {
  size_t at = find_id(reference_slot_, id, reference_ids.size());
  if (at == reference_ids.size()) {
    note_slot(reference_slot_, id, at);
    reference_ids.push_back(id);
    references.emplace_back();
  }
  references[at].push_back(offset);
}

void Lookup::define(uint16_t id, uint64_t offset) {
  size_t at = find_id(definition_slot_, id, definition_ids.size());
  if (at == definition_ids.size()) {
    note_slot(definition_slot_, id, at);
    definition_ids.push_back(id);
    definitions.push_back(offset);
    return;
  }
  // Every call of the id, before or after either definition, goes here.
  definitions[at] = offset;
}

std::optional<uint64_t> Lookup::definition(uint16_t id) const {
  size_t at = find_id(definition_slot_, id, definition_ids.size());
  if (at == definition_ids.size()) return std::nullopt;
  return definitions[at];
}

}  // namespace qz
