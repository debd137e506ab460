// Infix expression text to postfix byte code and back.
#include "tools/source/expression_text.h"


#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/budgets.h"
#include "common/convert.h"
#include "espresso/expr_codes.h"
#include "tools/source/blob_content.h"

namespace qz::source {
namespace {

// Binary operators by binding strength: 1 binds loosest.
struct BinaryOp {
  const char* text;
  ExprCode code;
  int level;
};
// No text here begins another, so the first match in binary_at is the only one. An operator added
// as "<" would also match the start of "<<".
constexpr BinaryOp kBinary[] = {
    {"|", kCodeOr, 1},          {"&", kCodeAnd, 2},    {"<<", kCodeShiftLeft, 3},
    {">>", kCodeShiftRight, 3}, {"+", kCodeAdd, 4},    {"-", kCodeSubtract, 4},
    {"*", kCodeMultiply, 5},    {"/", kCodeDivide, 5}, {"%", kCodeRemainder, 5},
};
// One above the tightest operator in kBinary, so parse_level ends its descent here; a new, tighter
// level has to raise it too.
constexpr int kAtomLevel = 6;

// The cast matters: std::isalpha is undefined for a negative char, which a byte above 0x7F can be.
bool is_name_start(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '.'; }

// A recursive-descent parser over the text that writes byte code as it goes
// (postfix falls out: both operands are written before their operator).
class Compiler {
 public:
  Compiler(std::string_view text, const NameIndex& names, std::string& error)
      : text_(text), names_(names), error_(error) {}

  // Meant for one call per Compiler, since pos_ and code_ carry on from where they stand. The name
  // callback runs during parsing, so names may already have been handed to it when a later part of
  // the text fails.
  std::optional<std::vector<uint8_t>> run() {
    skip_space();
    if (at_end()) return fail("empty expression");
    if (!parse_level(1)) return std::nullopt;
    skip_space();
    if (!at_end()) return fail("unexpected '" + std::string(text_.substr(pos_)) + "'");
    code_.push_back(kCodeEnd);
    return code_;
  }

 private:
  std::nullopt_t fail(const std::string& why) {
    // The first reason wins. A message set by the name callback therefore survives the general
    // "refused" one that follows it, and text already in the caller's string on entry is kept as
    // well.
    if (error_.empty()) error_ = why;
    return std::nullopt;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_space() {
    while (!at_end() && std::isspace(uint8_t(text_[pos_]))) ++pos_;
  }
  bool starts_with(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  // A code and its operand, as wide as the code's operand is.
  void emit(ExprCode code, uint32_t v) {
    code_.push_back(code);
    // Most significant byte first, the order print_code reads back: a two-byte operand 0x0102 goes
    // out as 01 02. The code must be in the expression code table, as the lookup is dereferenced
    // unchecked.
    for (int i = find_expr_code(code)->operand_bytes; i-- > 0;) {
      code_.push_back(uint8_t(v >> 8 * i));
    }
  }

  const BinaryOp* binary_at(int level) const {
    for (const BinaryOp& op : kBinary)
      if (op.level == level && starts_with(op.text)) return &op;
    return nullptr;
  }

  // Left-associative chain of the operators of `level` over the next level.
  bool parse_level(int level) {
    if (level == kAtomLevel) return parse_atom();
    if (!parse_level(level + 1)) return false;
    for (;;) {
      // The operand may have stopped right before blanks, and binary_at compares at the exact
      // position. An operator of a looser level gives null here and is left for a caller further
      // up.
      skip_space();
      const BinaryOp* op = binary_at(level);
      if (op == nullptr) return true;
      pos_ += std::string_view(op->text).size();
      if (!parse_level(level + 1)) return false;
      // Written only after the right operand, and before the next turn of the loop. "8 - 3 - 2"
      // thus gives 8 3 - 2 -, which is 3. In "1 + 2 * 3" the call for level 5 takes all of "2 * 3"
      // first, giving 1 2 3 * +.
      code_.push_back(op->code);
    }
  }

  bool parse_atom() {
    skip_space();
    // fail() returns nullopt for run(); the comma drops it so that the bool parsers can report and
    // return false in one statement.
    if (at_end()) return fail("expression ends where a value should stand"), false;
    char c = text_[pos_];
    if (c == '(') {
      // Each bracket costs a few frames of recursion: a bound keeps a hostile
      // source from overflowing the stack.
      if (++nesting_ > kMaxSourceNesting) {
        return fail("brackets nest deeper than " + std::to_string(kMaxSourceNesting)), false;
      }
      ++pos_;
      if (!parse_level(1)) return false;
      // Counts depth, not the total: "(1) + (2)" never goes above 1. A failing return skips this,
      // which does no harm because the whole compile ends with it.
      --nesting_;
      skip_space();
      if (at_end() || text_[pos_] != ')') return fail("missing ')'"), false;
      ++pos_;
      return true;
    }
    bool negative = c == '-';
    // Kept in front of the sign, so that the literal cut out later includes the '-'.
    size_t start = pos_;
    if (negative) ++pos_;
    if (!at_end() && (std::isdigit(uint8_t(text_[pos_])) || text_[pos_] == '.'))
      return parse_number(start);
    // The character after the word decides: "inf" is a float, while "info" and "inf.x" go on to be
    // read as names.
    if (!at_end() && (starts_with("inf") || starts_with("nan")) &&
        (pos_ + 3 >= text_.size() || !is_name_char(text_[pos_ + 3]))) {
      pos_ += 3;
      return emit_float(start);
    }
    // The minus belongs to a literal and must touch it. "-x", "-(1)" and "- 1" all end here; "0 -
    // x" is the way to negate a value.
    if (negative) return fail("'-' stands before something that is not a number"), false;
    std::string name;
    bool quoted = false;
    if (!parse_name(name, quoted)) return false;
    skip_space();
    // Only the bare word followed by a bracket is a call. A quoted "sync", or a bare one without
    // the bracket, is an ordinary variable.
    if (!quoted && (name == "sync" || name == "syncInt") && !at_end() && text_[pos_] == '(') {
      return parse_sync(name);
    }
    std::optional<uint16_t> index = names_(name, error_);
    if (!index) return fail("name '" + name + "' refused"), false;
    emit(kCodeVariable, *index);
    return true;
  }

  // sync(track) and syncInt(track): the track's symbol, the function's
  // symbol, then the call.
  bool parse_sync(const std::string& function) {
    ++pos_;
    skip_space();
    std::string track;
    bool quoted = false;
    if (!parse_name(track, quoted)) return false;
    skip_space();
    if (at_end() || text_[pos_] != ')')
      return fail("missing ')' after the track of " + function), false;
    ++pos_;
    // The track is looked up before the function, so a callback that interns meets the names in
    // the same order as their symbols appear in the byte code.
    std::optional<uint16_t> t = names_(track, error_);
    if (!t) return fail("name '" + track + "' refused"), false;
    emit(kCodeSymbol, *t);
    std::optional<uint16_t> f = names_(function, error_);
    if (!f) return fail("name '" + function + "' refused"), false;
    emit(kCodeSymbol, *f);
    code_.push_back(kCodeCall);
    return true;
  }

  // Appends to `name`, so callers pass it empty. In quotes, a backslash makes \n, \t or \xHH, and
  // before other characters it yields the character itself, which is how a quote or a backslash
  // gets into a name. A quoted name may be empty.
  bool parse_name(std::string& name, bool& quoted) {
    if (at_end()) return fail("a name is missing"), false;
    if (text_[pos_] == '"') {
      quoted = true;
      ++pos_;
      while (!at_end() && text_[pos_] != '"') {
        char c = text_[pos_++];
        if (c == '\\') {
          // A backslash as the last character leaves the loop at the end of the text, where the
          // check below reports the missing quote.
          if (at_end()) break;
          char e = text_[pos_++];
          if (e == 'n')
            c = '\n';
          else if (e == 't')
            c = '\t';
          else if (e == 'x' && pos_ + 2 <= text_.size()) {
            // Just two characters are copied out, so strtoul cannot run on into the rest of the
            // name: \x412 is 'A' followed by '2'.
            c = char(std::strtoul(std::string(text_.substr(pos_, 2)).c_str(), nullptr, 16));
            pos_ += 2;
          } else
            c = e;
        }
        name.push_back(c);
      }
      if (at_end()) return fail("unterminated quoted name"), false;
      ++pos_;
      return true;
    }
    if (!is_name_start(text_[pos_]))
      return fail("unexpected '" + std::string(1, text_[pos_]) + "'"), false;
    while (!at_end() && is_name_char(text_[pos_])) name.push_back(text_[pos_++]);
    return true;
  }

  bool parse_number(size_t start) {
    bool is_float = false;
    // Settled before the decimal branch, because 'e' is a digit in hexadecimal: 0x1e5 is the
    // integer 485, not a float with an exponent.
    if (starts_with("0x") || starts_with("0X")) {
      pos_ += 2;
      if (at_end() || !std::isxdigit(uint8_t(text_[pos_]))) return fail("malformed number"), false;
      while (!at_end() && std::isxdigit(uint8_t(text_[pos_]))) ++pos_;
    } else {
      while (!at_end() && std::isdigit(uint8_t(text_[pos_]))) ++pos_;
      if (!at_end() && text_[pos_] == '.') {
        is_float = true, ++pos_;
        while (!at_end() && std::isdigit(uint8_t(text_[pos_]))) ++pos_;
      }
      if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true, ++pos_;
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        while (!at_end() && std::isdigit(uint8_t(text_[pos_]))) ++pos_;
      }
    }
    // Without this, "12ab" or "1.2.3" would end the number early and leave a confusing rest for
    // the caller.
    if (!at_end() && is_name_char(text_[pos_])) return fail("malformed number"), false;
    return is_float ? emit_float(start) : emit_int(start);
  }

  bool emit_float(size_t start) {
    std::string literal(text_.substr(start, pos_ - start));
    char* end = nullptr;
    float value = std::strtof(literal.c_str(), &end);
    // parse_number lets shapes such as "." or "1e" through; strtof stops short of their end, and
    // that is what refuses them.
    if (end != literal.c_str() + literal.size())
      return fail("malformed number '" + literal + "'"), false;
    // An overflow such as 1e99 also comes back as infinity, so only a literal that spells "inf"
    // may give one.
    if (std::isinf(value) && literal.find("inf") == std::string::npos)
      return fail("float " + literal + " is out of range"), false;
    emit(kCodeFloat, float_bits(value));
    return true;
  }

  bool emit_int(size_t start) {
    std::string literal(text_.substr(start, pos_ - start));
    bool negative = literal[0] == '-';
    // strtoull sets errno on overflow but never clears it, so a stale value would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    // Decimal, or hexadecimal after 0x; never octal, so "010" is ten.
    const char* digits = literal.c_str() + (negative ? 1 : 0);
    bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    unsigned long long v = std::strtoull(hex ? digits + 2 : digits, &end, hex ? 16 : 10);
    bool bad = errno != 0 || end != literal.c_str() + literal.size();
    // The limits are 4294967295 without a sign and -2147483648 with one. Both signs share the 32
    // bits: -1 is stored as 0xFFFFFFFF, the same as 4294967295.
    if (bad || v > (negative ? 0x80000000ull : 0xFFFFFFFFull))
      return fail("integer " + literal + " does not fit 32 bits"), false;
    emit(kCodeInt, negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v));
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t nesting_ = 0;  // open brackets around the position
  // References and a view: the text, the callback and the error string must outlive the Compiler.
  const NameIndex& names_;
  std::string& error_;
  std::vector<uint8_t> code_;
};

struct Printed {
  std::string text;
  // Level of the loosest operator outside brackets in `text`, or kAtomLevel when there is none; it
  // decides whether an enclosing operator adds brackets.
  int level;
};

std::string float_literal_text(uint32_t bits) {
  std::string s = shortest_float_text(bits);
  // A float that prints as "2" would compile back as an integer, so it becomes "2.0". A point, an
  // exponent, or the 'n' of inf and nan already marks the text as a float.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Byte code to text, for the shapes the compiler writes; anything else (an
// unknown code, a call of another function, a cut-off operand, a second
// value left on the stack) gives nullopt.
std::optional<std::string> print_code(const std::vector<uint8_t>& code,
                                      const std::vector<std::string>& names) {
  std::vector<Printed> stack;
  size_t pos = 0;
  // The operand of the code just read, as wide as the table says.
  auto operand = [&](uint32_t& v) {
    // Looks back at the byte just consumed, so it must be called right after a code is read and
    // before pos moves again.
    size_t bytes = find_expr_code(code[pos - 1])->operand_bytes;
    if (pos + bytes > code.size()) return false;
    v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | code[pos++];
    return true;
  };
  auto name_of = [&](uint32_t index) -> const std::string* {
    return index < names.size() ? &names[index] : nullptr;
  };
  while (pos < code.size()) {
    uint8_t c = code[pos++];
    uint32_t v = 0;
    if (c == kCodeEnd) {
      if (pos != code.size() || stack.size() != 1) return std::nullopt;
      return stack[0].text;
    }
    if (c == kCodeInt || c == kCodeFloat) {
      if (!operand(v)) return std::nullopt;
      // Integers print unsigned: the bytes of -1 come out as 4294967295, which compiles to the
      // same bytes.
      stack.push_back({c == kCodeInt ? std::to_string(v) : float_literal_text(v), kAtomLevel});
    } else if (c == kCodeVariable) {
      if (!operand(v) || name_of(v) == nullptr) return std::nullopt;
      stack.push_back({expression_name_text(*name_of(v)), kAtomLevel});
    } else if (c == kCodeSymbol) {
      uint32_t f = 0;
      // The second symbol code has to be consumed before operand(f), which finds its width from
      // the byte before pos.
      if (!operand(v) || pos >= code.size() || code[pos++] != kCodeSymbol || !operand(f))
        return std::nullopt;
      if (pos >= code.size() || code[pos++] != kCodeCall || !name_of(v) || !name_of(f))
        return std::nullopt;
      if (*name_of(f) != "sync" && *name_of(f) != "syncInt") return std::nullopt;
      stack.push_back({*name_of(f) + "(" + expression_name_text(*name_of(v)) + ")", kAtomLevel});
    } else {
      const BinaryOp* op = nullptr;
      for (const BinaryOp& b : kBinary)
        if (b.code == c) op = &b;
      if (op == nullptr || stack.size() < 2) return std::nullopt;
      // The top of the stack is the right operand, as it was written last.
      Printed a = stack.back();
      stack.pop_back();
      Printed b = stack.back();
      stack.pop_back();
      // Left-associative: a right operand of the same strength needs parentheses.
      std::string left = b.level < op->level ? "(" + b.text + ")" : b.text;
      std::string right = a.level <= op->level ? "(" + a.text + ")" : a.text;
      // The joined text is as loose as its operator. For a b c + *, "b + c" is pushed with level
      // 4, so the '*' of level 5 puts it in brackets: "a * (b + c)".
      stack.push_back({left + " " + op->text + " " + right, op->level});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> compile_expression(std::string_view text,
                                                       const NameIndex& names, std::string& error) {
  return Compiler(text, names, error).run();
}

std::optional<std::string> decompile_expression(const std::vector<uint8_t>& code,
                                                const std::vector<std::string>& names) {
  std::optional<std::string> text = print_code(code, names);
  if (!text) return std::nullopt;
  // The printed text counts only if it compiles back to the very same bytes.
  NameIndex first_index = [&](const std::string& name, std::string&) -> std::optional<uint16_t> {
    // Stops at 0xFFFF, the highest index that fits the returned type.
    for (size_t i = 0; i < names.size() && i <= 0xFFFF; ++i)
      if (names[i] == name) return uint16_t(i);
    return std::nullopt;
  };
  std::string error;
  std::optional<std::vector<uint8_t>> again = compile_expression(*text, first_index, error);
  // Catches what print_code accepts but the compiler would write differently. If "a" stands at 0
  // and 2 in `names`, code that reads 2 prints as "a" and compiles to 0, so it is refused; so is
  // text whose brackets nest past the limit.
  if (!again || *again != code) return std::nullopt;
  return text;
}

std::string expression_name_text(const std::string& name) {
  // Bare inf and nan would read back as floats, and sync and syncInt are the words that can start
  // a call, so these four are quoted even though their characters are allowed.
  bool bare = !name.empty() && is_name_start(name[0]) && name != "inf" && name != "nan" &&
              name != "sync" && name != "syncInt";
  for (char c : name) bare = bare && is_name_char(c);
  return bare ? name : quote(name);
}

}  // namespace qz::source
