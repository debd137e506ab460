// What pack can know of an expression before it runs: the kind of every
// value it computes (from its literals, the kinds of the variables it reads
// and the sync functions) and the value itself wherever it follows from
// constants alone. The rules are the evaluator's (espresso/evaluate.cpp):
// an operator whose pair of kinds has no result takes both values and
// leaves nothing, and an integer division or remainder by 0 stops the show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::source {

enum class ValueKind : uint8_t { Nothing, Int, Float, Symbol, Unknown };

struct KnownValue {
  ValueKind kind = ValueKind::Nothing;
  std::optional<uint32_t> bits;  // Int: the value, Float: its bit pattern; when constant
  uint16_t symbol = 0;           // Symbol: its index

  bool constant() const { return bits.has_value(); }
};

// An operator that meets kinds it has no result for.
struct KindClash {
  uint8_t code = 0;  // the operator's code (espresso/expr_codes.h)
  ValueKind left = ValueKind::Nothing;
  ValueKind right = ValueKind::Nothing;
};

// An integer division or remainder whose divisor is syncInt of a track, as
// read: the show stops wherever the track reads 0.
struct TrackDivisor {
  uint8_t code = 0;  // '/' or '%'
  uint16_t track = 0;
};

struct ExpressionFacts {
  KnownValue result;                          // what the op pops; Nothing reads 0
  std::optional<KindClash> clash;             // the first operator without a result
  std::optional<uint8_t> zero_divisor;        // '/' or '%' of two ints, by a constant 0
  std::optional<TrackDivisor> track_divisor;  // the first of them
};

// The kind a read of the variable with this symbol index gives.
using VariableKind = std::function<ValueKind(uint16_t symbol)>;

// Walks byte code as the evaluator does, on kinds instead of values.
// `symbols` names the sync functions.
ExpressionFacts expression_facts(std::span<const uint8_t> code,
                                 const std::vector<std::string>& symbols,
                                 const VariableKind& variable_kind);

// `b OP a` as the evaluator computes it, for two values of kind Int or
// Float: the result's kind (Nothing where the pair has none) and, when both
// are constant, its value. An integer division by a constant 0 gives Unknown.
KnownValue apply_known(uint8_t code, const KnownValue& b, const KnownValue& a);

// A constant value as an op's float parameter reads it (int as unsigned).
float known_as_float(const KnownValue& value);

std::string_view operator_text(uint8_t code);  // "*", "<<", ...
std::string_view kind_text(ValueKind kind);    // "an int", "a float", ...

}  // namespace qz::source
