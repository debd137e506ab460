// Linear search by length, then bytes: the project has a few dozen variables
// at most, and names of another length are passed over without a comparison.
#include "espresso/variable_table.h"

#include <cstring>

#include "common/convert.h"

namespace qz {
namespace {

bool same_name(const std::string& stored, std::string_view name) {
  return stored.size() == name.size() &&
         (name.empty() || std::memcmp(stored.data(), name.data(), name.size()) == 0);
}

}  // namespace

size_t VariableTable::index_of(std::string_view name) const {
  size_t i = 0;
  while (i < variables_.size() && !same_name(variables_[i].name, name)) ++i;
  return i;
}

const Variable* VariableTable::find(std::string_view name) const {
  size_t i = index_of(name);
  return i < variables_.size() ? &variables_[i] : nullptr;
}

float VariableTable::get_float(std::string_view name, float fallback) const {
  const Variable* v = find(name);
  if (v == nullptr) return fallback;
  // An integer is read as unsigned: -1 gives 4294967296.0.
  return v->kind == VarKind::Int ? float(v->value) : bits_float(v->value);
}

Variable& VariableTable::find_or_append(std::string_view name) {
  size_t i = index_of(name);
  if (i == variables_.size()) variables_.push_back(Variable{std::string(name), VarKind::Float, 0});
  return variables_[i];
}

void VariableTable::set_float(std::string_view name, float value) {
  Variable& v = find_or_append(name);
  v.kind = VarKind::Float;
  v.value = float_bits(value);
}

void VariableTable::set_int(std::string_view name, uint32_t value) {
  Variable& v = find_or_append(name);
  v.kind = VarKind::Int;
  v.value = value;
}

}  // namespace qz
