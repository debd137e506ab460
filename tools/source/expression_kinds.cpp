// The evaluator's stack walked on kinds. Each rule of apply_known mirrors
// one line of the evaluator's operator table; a test runs both on every
// pair of kinds and every operator.
#include "tools/source/expression_kinds.h"

#include "common/budgets.h"
#include "common/convert.h"
#include "espresso/expr_codes.h"

namespace qz::source {
namespace {

// Without a value the kind still stands, so the walk can check kinds where the number is open
// until the show runs.
KnownValue int_of(std::optional<uint32_t> v) { return {ValueKind::Int, v, 0}; }
// The float is kept as its bit pattern, because bits holds a 32-bit word for both kinds and only
// kind tells how to read it.
KnownValue float_of(std::optional<float> v) {
  return {ValueKind::Float, v ? std::optional<uint32_t>(float_bits(*v)) : std::nullopt, 0};
}
KnownValue nothing() { return {}; }
KnownValue of_kind(ValueKind kind) { return {kind, std::nullopt, 0}; }

// One operator on two known kinds, `both` when the values are constant.
KnownValue apply_kinds(uint8_t code, const KnownValue& b, const KnownValue& a) {
  // b is the left operand and a the right. The kinds choose the rule, and several rules hold in
  // one order only: float + int converts the right side, while int + float gives nothing.
  bool bi = b.kind == ValueKind::Int, bf = b.kind == ValueKind::Float;
  bool ai = a.kind == ValueKind::Int, af = a.kind == ValueKind::Float;
  bool both = b.constant() && a.constant();
  // The 0 put in for an open value only lets the arithmetic below run; i and f drop the result
  // unless both operands are constant.
  uint32_t ub = b.bits.value_or(0), ua = a.bits.value_or(0);
  float fb = bits_float(ub), fa = bits_float(ua);
  auto i = [&](uint32_t v) { return int_of(both ? std::optional<uint32_t>(v) : std::nullopt); };
  auto f = [&](float v) { return float_of(both ? std::optional<float>(v) : std::nullopt); };
  switch (code) {
    case kCodeMultiply:
      // Unsigned arithmetic wraps modulo 2^32, so an overflow is well defined here.
      if (bi && ai) return i(ub * ua);
      if (bf && af) return f(fb * fa);
      return nothing();
    case kCodeDivide:
      // An open divisor also reads as ua == 0, so the division runs only when both are constant. A
      // divisor known to be 0 gives Unknown, and an open one gives an int without a value.
      if (bi && ai)
        return a.constant() && ua == 0 ? of_kind(ValueKind::Unknown) : i(both ? ub / ua : 0);
      // The int is converted as unsigned: 0xFFFFFFFF becomes about 4.29e9, not -1.
      if (bi && af) return f(float(ub) / fa);
      if (bf && af) return f(fb / fa);
      return nothing();
    case kCodeRemainder:
      if (bi && ai)
        return a.constant() && ua == 0 ? of_kind(ValueKind::Unknown) : i(both ? ub % ua : 0);
      return nothing();
    case kCodeAdd:
      if (bi && ai) return i(ub + ua);
      if (bf && ai) return f(fb + float(ua));
      if (bf && af) return f(fb + fa);
      return nothing();
    case kCodeSubtract:
      if (bi && ai) return i(ub - ua);
      return nothing();
    case kCodeShiftLeft:
    case kCodeShiftRight:
      if (!ai || !(bi || bf)) return nothing();
      {
        // C++ leaves a shift by 32 or more undefined on a 32-bit value, so the count is taken
        // modulo 32: a shift by 33 moves one bit. The value is unsigned, so a right shift fills
        // with zeros.
        uint32_t value = bi ? ub : trunc_low32(fb);
        uint32_t by = ua % 32;
        return i(code == kCodeShiftLeft ? value << by : value >> by);
      }
    case kCodeAnd:
      if (bi && ai) return i(ub & ua);
      if (bf && ai) return i(trunc_low32(fb) & ua);
      return nothing();
    case kCodeOr:
      if (bi && ai) return i(ub | ua);
      if (bf && ai) return i(trunc_low32(fb) | ua);
      // Or takes a float on either side, though not on both; And takes one on the left only.
      if (bi && af) return i(ub | trunc_low32(fa));
      return nothing();
    default:
      return nothing();
  }
}

bool is_number(ValueKind k) { return k == ValueKind::Int || k == ValueKind::Float; }

// Must list the same codes as apply_kinds: step pops no operands for a code that is missing here.
bool is_binary(uint8_t code) {
  switch (code) {
    case kCodeMultiply:
    case kCodeDivide:
    case kCodeRemainder:
    case kCodeAdd:
    case kCodeSubtract:
    case kCodeShiftLeft:
    case kCodeShiftRight:
    case kCodeAnd:
    case kCodeOr:
      return true;
    default:
      return false;
  }
}

class KindWalk {
 public:
  KindWalk(const std::vector<std::string>& symbols, const VariableKind& variable_kind)
      : symbols_(symbols), variable_kind_(variable_kind) {}

  ExpressionFacts run(std::span<const uint8_t> code) {
    for (size_t pos = 0; pos < code.size() && code[pos] != kCodeEnd;) {
      uint8_t byte = code[pos++];
      // A code without an entry is taken to have no operand, and step then leaves the stack as it
      // is.
      const ExprCodeInfo* info = find_expr_code(byte);
      size_t bytes = info != nullptr ? info->operand_bytes : 0;
      if (pos + bytes > code.size()) break;  // the engine's prescan refuses it
      uint32_t operand = 0;
      // Operands are stored high byte first: 0x12 0x34 gives 0x1234.
      for (size_t i = 0; i < bytes; ++i) operand = operand << 8 | code[pos++];
      if (!step(byte, operand)) break;
    }
    // This also runs after an early stop, so the result is then whatever was left on top at that
    // point.
    facts_.result = stack_.empty() ? nothing() : stack_.back().value;
    return facts_;
  }

 private:
  // A value on the stack, and the track it is when syncInt read it as is.
  struct Entry {
    KnownValue value;
    std::optional<uint16_t> track;
  };

  // False where the show would stop (past the evaluator's stack, or an
  // integer division by 0), so that nothing after it counts.
  bool step(uint8_t byte, uint32_t operand) {
    // Tested before every code and not just before a push, so an operator met on a full stack ends
    // the walk too.
    if (stack_.size() >= kMaxExprStackValues) return false;
    if (byte == kCodeInt) push(int_of(operand));
    if (byte == kCodeFloat) push({ValueKind::Float, operand, 0});
    if (byte == kCodeSymbol) push({ValueKind::Symbol, std::nullopt, uint16_t(operand)});
    // A variable has a kind but no value, so nothing computed from it is constant.
    if (byte == kCodeVariable) push({variable_kind_(uint16_t(operand)), std::nullopt, 0});
    if (byte == kCodeCall) call();
    if (!is_binary(byte)) return true;
    // The right operand was pushed last and comes off first: 7, 3, subtract gives a = 3, b = 7 and
    // the result 4.
    Entry right = pop(), left = pop();
    const KnownValue &a = right.value, &b = left.value;
    // Unknown spreads to the result before the checks below, so an operand of open kind is not
    // reported as a clash or a divisor.
    if (b.kind == ValueKind::Unknown || a.kind == ValueKind::Unknown) {
      push(of_kind(ValueKind::Unknown));
      return true;
    }
    bool division = byte == kCodeDivide || byte == kCodeRemainder;
    bool ints = b.kind == ValueKind::Int && a.kind == ValueKind::Int;
    // An empty bits never equals 0u, so only a constant divisor stops the walk. Only the first
    // finding of each sort is kept.
    if (division && ints && a.bits == 0u) {
      if (!facts_.zero_divisor) facts_.zero_divisor = byte;
      return false;
    }
    // The track's value is open here, so the divisor is noted and the walk goes on.
    if (division && ints && right.track && !facts_.track_divisor)
      facts_.track_divisor = TrackDivisor{byte, *right.track};
    KnownValue r = apply_kinds(byte, b, a);
    // A pair without a rule pushes nothing, which leaves the stack two values shorter. It counts
    // as a clash only when both are numbers, such as int * float.
    if (r.kind != ValueKind::Nothing) {
      push(r);
    } else if (is_number(a.kind) && is_number(b.kind) && !facts_.clash) {
      facts_.clash = KindClash{byte, b.kind, a.kind};
    }
    return true;
  }

  // A call takes its function's symbol; sync and syncInt then take the
  // track's and leave a float or an int.
  void call() {
    // The function's symbol lies on top, its track below. For another function only the symbol is
    // taken, and its arguments stay on the stack.
    KnownValue function = pop().value;
    if (function.kind != ValueKind::Symbol || function.symbol >= symbols_.size()) return;
    const std::string& name = symbols_[function.symbol];
    if (name != "sync" && name != "syncInt") return;
    KnownValue track = pop().value;
    if (track.kind != ValueKind::Symbol) return;
    // syncInt goes round push, which would clear the track. Any operator's result does go through
    // push, so syncInt + 1 no longer names a track.
    if (name == "sync")
      push(of_kind(ValueKind::Float));
    else
      stack_.push_back({of_kind(ValueKind::Int), track.symbol});
  }

  void push(const KnownValue& v) { stack_.push_back({v, std::nullopt}); }

  // What an empty stack gives is whatever another expression left on the
  // shared one: nothing, in a project whose expressions each leave one value.
  Entry pop() {
    if (stack_.empty()) return {nothing(), std::nullopt};
    Entry e = stack_.back();
    stack_.pop_back();
    return e;
  }

  const std::vector<std::string>& symbols_;
  const VariableKind& variable_kind_;
  std::vector<Entry> stack_;
  ExpressionFacts facts_;
};

}  // namespace

ExpressionFacts expression_facts(std::span<const uint8_t> code,
                                 const std::vector<std::string>& symbols,
                                 const VariableKind& variable_kind) {
  // Each call starts with an empty stack and fresh facts, so no expression sees what another left.
  return KindWalk(symbols, variable_kind).run(code);
}

// Unlike the walk, this does not pass Unknown on: an operand of that kind matches no rule and
// gives nothing.
KnownValue apply_known(uint8_t code, const KnownValue& b, const KnownValue& a) {
  return apply_kinds(code, b, a);
}

// A number without a value reads as 0, so a caller that must tell the two apart has to test
// constant() first.
float known_as_float(const KnownValue& value) {
  if (value.kind == ValueKind::Float) return bits_float(value.bits.value_or(0));
  if (value.kind == ValueKind::Int) return float(value.bits.value_or(0));
  return 0.0f;
}

std::string_view operator_text(uint8_t code) {
  switch (code) {
    case kCodeMultiply:
      return "*";
    case kCodeDivide:
      return "/";
    case kCodeRemainder:
      return "%";
    case kCodeAdd:
      return "+";
    case kCodeSubtract:
      return "-";
    case kCodeShiftLeft:
      return "<<";
    case kCodeShiftRight:
      return ">>";
    case kCodeAnd:
      return "&";
    case kCodeOr:
      return "|";
    default:
      return "?";
  }
}

// The article is part of the text, so it can be put into a sentence unchanged.
std::string_view kind_text(ValueKind kind) {
  switch (kind) {
    case ValueKind::Int:
      return "an int";
    case ValueKind::Float:
      return "a float";
    case ValueKind::Symbol:
      return "a name";
    case ValueKind::Unknown:
      return "a value of either kind";
    default:
      return "nothing";
  }
}

}  // namespace qz::source
