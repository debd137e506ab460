// Labels of one code block: where each 16-bit id is defined and where code
// calls it before its address is known. Searched linearly; first match wins.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qz {

struct Lookup {
  std::vector<uint16_t> reference_ids;            // in order of first call
  std::vector<std::vector<uint64_t>> references;  // placeholder offsets per id
  std::vector<uint16_t> definition_ids;           // in order of first definition
  std::vector<uint64_t> definitions;              // code offset per id

  void add_reference(uint16_t id, uint64_t offset);
  void define(uint16_t id, uint64_t offset);      // a later definition wins
  std::optional<uint64_t> definition(uint16_t id) const;
};

}  // namespace qz
