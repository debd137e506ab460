// Labels of one code block: where each 16-bit id is defined and where code
// calls it before its address is known. Each id appears once per table, in
// order of first use; an index over all 65,536 ids finds it in one step, so
// a program with very many labels links in linear time.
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

 private:
  // Position + 1 of each id in reference_ids / definition_ids, 0 when absent;
  // sized on first use.
  std::vector<uint32_t> reference_slot_;
  std::vector<uint32_t> definition_slot_;
};

}  // namespace qz
