// The label tables of one code block. A program has a few dozen labels at
// most, so parallel arrays searched from the start are all it needs.
#include "engine/jit/lookup.h"

#include <algorithm>

namespace qz {
namespace {

// Position of `id` in `ids`, or ids.size() when it is absent.
size_t find_id(const std::vector<uint16_t>& ids, uint16_t id) {
  return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

}  // namespace

void Lookup::add_reference(uint16_t id, uint64_t offset) {
  size_t at = find_id(reference_ids, id);
  if (at == reference_ids.size()) {
    reference_ids.push_back(id);
    references.emplace_back();
  }
  references[at].push_back(offset);
}

void Lookup::define(uint16_t id, uint64_t offset) {
  size_t at = find_id(definition_ids, id);
  if (at == definition_ids.size()) {
    definition_ids.push_back(id);
    definitions.push_back(offset);
    return;
  }
  // Every call of the id, before or after either definition, goes here.
  definitions[at] = offset;
}

std::optional<uint64_t> Lookup::definition(uint16_t id) const {
  size_t at = find_id(definition_ids, id);
  if (at == definition_ids.size()) return std::nullopt;
  return definitions[at];
}

}  // namespace qz
