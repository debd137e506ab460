// espresso: the postfix byte code of op parameters, its tagged value, and the
// stack evaluator with the timeline functions "sync" and "syncInt".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "espresso/expr_codes.h"
#include "project/project_model.h"
#include "project/sync_table.h"

namespace qz {

class BlobReader;
class VariableTable;

//   63            32 31        16 15         0
//  [    payload     |    aux     |    tag     ]
enum ExprTag : uint16_t {
  kTagNothing = 0,
  kTagInt = 1,
  kTagFloat = 2,
  kTagSymbol = 3,
  kTagVariable = 4,
};

struct ExprValue {
  uint64_t bits = 0;

  static constexpr ExprValue make(uint16_t tag, uint16_t aux, uint32_t payload) {
    return ExprValue{uint64_t(payload) << 32 | uint64_t(aux) << 16 | tag};
  }
  constexpr uint16_t tag() const { return uint16_t(bits); }
  constexpr uint16_t aux() const { return uint16_t(bits >> 16); }
  constexpr uint32_t payload() const { return uint32_t(bits >> 32); }
  bool operator==(const ExprValue&) const = default;
};
static_assert(sizeof(ExprValue) == 8);

using ExprStack = std::vector<ExprValue>;

struct ExprToken {
  uint16_t code = 0;           // the code byte, or kCodeUnknown
  uint16_t klass = kClassEnd;  // an ExprClass
  uint16_t operand16 = 0;      // the u16 operand of kCodeSymbol and kCodeVariable
  uint32_t operand32 = 0;      // the u32 operand of kCodeInt and kCodeFloat
};

// Reads one token; class 5 at the end of the bytes.
ExprToken next_token(BlobReader& reader);

// Walks the whole expression (past kCodeEnd too); stops the process when an
// operand is cut off by the end of the bytes.
void prescan(std::span<const uint8_t> code);

// What an evaluation reads besides its byte code.
struct EvalContext {
  SymbolView symbols;
  const VariableTable* variables = nullptr;
  const float* time = nullptr;  // read whenever a sync function runs
  const SyncTable* sync_table = nullptr;
};

// Runs `code` and leaves its results on `stack`.
void evaluate(ExprStack& stack, const EvalContext& context, std::span<const uint8_t> code);

// Removes the top value, a variable reference resolved; tag 0 when empty.
ExprValue pop_value(ExprStack& stack, const SymbolView& symbols, const VariableTable& variables);

// Conversions of a popped value for op parameters.
float value_as_float(ExprValue value);   // int as unsigned -> float; else 0.0
uint32_t value_as_int(ExprValue value);  // float truncated, low 32 bits; else 0

}  // namespace qz
