// The stack evaluator: literals and references are pushed, operators pop two
// values and push a result where the pair of tags has one, and a call runs
// "sync" or "syncInt" on the baked timeline. Nothing here allocates once the
// stack has room: names are read as views into the symbol table.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/budgets.h"
#include "common/convert.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "espresso/espresso.h"
#include "espresso/utf8.h"
#include "espresso/variable_table.h"
#include "project/blob_reader.h"

namespace qz {
namespace {

// Bounds of a name scan: symbol texts that tokens and calls read, and the
// variable names that pop_value looks up.
constexpr size_t kSymbolScan = 10000;
constexpr size_t kVariableScan = 1048576;

// What a sync call reads without a table (no tracks: every sample reads 0)
// and what names are looked up in without variables. Made before main, as
// globals rather than function statics, so that no first call needs a guard.
const SyncTable kNoTable{};
const VariableTable kNoVariables{};

ExprValue int_value(uint32_t v) { return ExprValue::make(kTagInt, 0, v); }
ExprValue float_value(float f) { return ExprValue::make(kTagFloat, 0, float_bits(f)); }
float as_float(ExprValue v) { return bits_float(v.payload()); }

// The symbol's text, which must be valid UTF-8 wherever an expression names it.
std::string_view checked_name(const SymbolView& symbols, uint16_t index) {
  std::string_view name = symbol_name(symbols, index, kSymbolScan);
  if (!is_valid_utf8(name)) {
    MessageText message;
    fatal(message.add("[broken utf8] symbol ").add(index).view());
  }
  return name;
}

// B op A for the binary operators; nothing when the pair of tags has no
// result. (The table is deliberately not symmetric.)
std::optional<ExprValue> apply_operator(uint16_t code, ExprValue b, ExprValue a) {
  bool bi = b.tag() == kTagInt, bf = b.tag() == kTagFloat;
  bool ai = a.tag() == kTagInt, af = a.tag() == kTagFloat;
  uint32_t ub = b.payload(), ua = a.payload();
  switch (code) {
    case kCodeMultiply:
      if (bi && ai) return int_value(ub * ua);
      if (bf && af) return float_value(as_float(b) * as_float(a));
      return std::nullopt;
    case kCodeDivide:
      if (bi && ai) {
        if (ua == 0) fatal_divide_by_zero();
        return int_value(ub / ua);
      }
      if (bi && af) return float_value(float(ub) / as_float(a));
      if (bf && af) return float_value(as_float(b) / as_float(a));
      return std::nullopt;
    case kCodeRemainder:
      if (bi && ai) {
        if (ua == 0) fatal_remainder_by_zero();
        return int_value(ub % ua);
      }
      return std::nullopt;
    case kCodeAdd:
      if (bi && ai) return int_value(ub + ua);
      if (bf && ai) return float_value(as_float(b) + float(ua));
      if (bf && af) return float_value(as_float(b) + as_float(a));
      return std::nullopt;
    case kCodeSubtract:
      if (bi && ai) return int_value(ub - ua);
      return std::nullopt;
    case kCodeShiftLeft:
    case kCodeShiftRight:  // logical
      if (!ai || !(bi || bf)) return std::nullopt;
      {
        uint32_t value = bi ? ub : trunc_low32(as_float(b));
        uint32_t by = ua % 32;
        return int_value(code == kCodeShiftLeft ? value << by : value >> by);
      }
    case kCodeAnd:
      if (bi && ai) return int_value(ub & ua);
      if (bf && ai) return int_value(trunc_low32(as_float(b)) & ua);
      return std::nullopt;
    case kCodeOr:
      if (bi && ai) return int_value(ub | ua);
      if (bf && ai) return int_value(trunc_low32(as_float(b)) | ua);
      if (bi && af) return int_value(ub | trunc_low32(as_float(a)));
      return std::nullopt;
    default: return std::nullopt;
  }
}

// kCodeCall: the top value names the function; "sync" and "syncInt" then
// take a symbol reference whose index is the track. Any mismatch ends this
// call only, with the values it popped consumed.
void call_function(ExprStack& stack, const EvalContext& ctx, const VariableTable& variables) {
  ExprValue name_ref = pop_value(stack, ctx.symbols, variables);
  if (name_ref.tag() != kTagSymbol) return;
  std::string_view name = checked_name(ctx.symbols, name_ref.aux());
  bool is_int = name == "syncInt";
  if (!is_int && name != "sync") return;  // not a function: the argument stays

  ExprValue track_ref = pop_value(stack, ctx.symbols, variables);
  if (track_ref.tag() != kTagSymbol) return;
  checked_name(ctx.symbols, track_ref.aux());
  float time = ctx.time != nullptr ? *ctx.time : 0.0f;  // read at the call, not before
  const SyncTable& table = ctx.sync_table != nullptr ? *ctx.sync_table : kNoTable;
  uint16_t track = track_ref.aux();
  stack.push_back(is_int ? int_value(sample_int(table, track, time))
                         : float_value(sample_float(table, track, time)));
}

const VariableTable& no_variables() { return kNoVariables; }

}  // namespace

ExprValue pop_value(ExprStack& stack, const SymbolView& symbols, const VariableTable& variables) {
  if (stack.empty()) return ExprValue{};
  ExprValue top = stack.back();
  stack.pop_back();
  if (top.tag() != kTagVariable) return top;
  // A variable reference resolves to the variable's value and kind; a name
  // that no variable has reads as the float 0.0. The symbol index stays.
  const Variable* v = variables.find(symbol_name(symbols, top.aux(), kVariableScan));
  if (v == nullptr) return ExprValue::make(kTagFloat, top.aux(), 0);
  uint16_t tag = v->kind == VarKind::Float ? kTagFloat : kTagInt;
  return ExprValue::make(tag, top.aux(), v->value);
}

namespace {

// Literals and references are the only pushes that grow the stack (an
// operator or a call pushes at most what it popped), so they alone are
// bounded. The stack is shared by all evaluations and lives as long as the
// engine: an expression that leaves values behind would grow it every frame.
void push_operand(ExprStack& stack, ExprValue value) {
  if (stack.size() >= kMaxExprStackValues) {
    MessageText text;
    fatal(text.add("expression stack full: ").add(kMaxExprStackValues).add(" values").view());
  }
  stack.push_back(value);
}

}  // namespace

void evaluate(ExprStack& stack, const EvalContext& context, std::span<const uint8_t> code) {
  const VariableTable& variables =
      context.variables != nullptr ? *context.variables : no_variables();
  BlobReader reader(code);  // a view: the bytes are not written while read
  for (;;) {
    ExprToken t = next_token(reader);
    if (t.klass == kClassEnd || t.code == kCodeEnd) return;
    switch (t.code) {
      case kCodeInt: push_operand(stack, int_value(t.operand32)); break;
      case kCodeFloat: push_operand(stack, ExprValue::make(kTagFloat, 0, t.operand32)); break;
      case kCodeSymbol:
      case kCodeVariable:
        push_operand(stack,
            ExprValue::make(t.code == kCodeSymbol ? kTagSymbol : kTagVariable, t.operand16, 0));
        checked_name(context.symbols, t.operand16);
        break;
      case kCodeMultiply:
      case kCodeDivide:
      case kCodeRemainder:
      case kCodeAdd:
      case kCodeSubtract:
      case kCodeShiftLeft:
      case kCodeShiftRight:
      case kCodeAnd:
      case kCodeOr: {
        ExprValue a = pop_value(stack, context.symbols, variables);  // A was on top
        ExprValue b = pop_value(stack, context.symbols, variables);
        if (std::optional<ExprValue> result = apply_operator(t.code, b, a)) {
          stack.push_back(*result);
        }
        break;
      }
      case kCodeCall: call_function(stack, context, variables); break;
      default: break;  // the codes of no effect and kCodeUnknown
    }
  }
}

float value_as_float(ExprValue value) {
  if (value.tag() == kTagFloat) return bits_float(value.payload());
  if (value.tag() == kTagInt) return float(value.payload());  // as unsigned
  return 0.0f;
}

uint32_t value_as_int(ExprValue value) {
  if (value.tag() == kTagFloat) return trunc_low32(bits_float(value.payload()));
  if (value.tag() == kTagInt) return value.payload();
  return 0;
}

}  // namespace qz
