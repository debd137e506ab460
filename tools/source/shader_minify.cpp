// The shader minifier. It reads GLSL as tokens, never as a full grammar:
// names are renamed one for one across the whole shader (the same old name
// always becomes the same new name, two old names never one), so scopes and
// shadowing stay what they were without the minifier knowing them. Only the
// names the shader itself declares are renamed; a name it merely uses (a
// built-in, an extension's function) is left alone. What the token view
// cannot follow stops the minifier, and the shader is packed as written.
#include "tools/source/shader_minify.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace qz::source {
namespace {

// ---- words of the language -------------------------------------------------

// The type keywords: a declaration is a type followed by a name.
constexpr std::string_view kTypeWords[] = {
    "void", "bool", "int", "uint", "float", "double", "atomic_uint",
    "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3", "bvec4",
    "uvec2", "uvec3", "uvec4", "dvec2", "dvec3", "dvec4",
    "mat2", "mat3", "mat4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4",
    "mat4x2", "mat4x3", "mat4x4", "dmat2", "dmat3", "dmat4", "dmat2x2", "dmat2x3", "dmat2x4",
    "dmat3x2", "dmat3x3", "dmat3x4", "dmat4x2", "dmat4x3", "dmat4x4",
    "sampler1D", "sampler2D", "sampler3D", "samplerCube", "sampler1DShadow", "sampler2DShadow",
    "samplerCubeShadow", "sampler1DArray", "sampler2DArray", "sampler1DArrayShadow",
    "sampler2DArrayShadow", "isampler1D", "isampler2D", "isampler3D", "isamplerCube",
    "isampler1DArray", "isampler2DArray", "usampler1D", "usampler2D", "usampler3D",
    "usamplerCube", "usampler1DArray", "usampler2DArray", "sampler2DRect",
    "sampler2DRectShadow", "isampler2DRect", "usampler2DRect", "samplerBuffer",
    "isamplerBuffer", "usamplerBuffer", "sampler2DMS", "isampler2DMS", "usampler2DMS",
    "sampler2DMSArray", "isampler2DMSArray", "usampler2DMSArray", "samplerCubeArray",
    "samplerCubeArrayShadow", "isamplerCubeArray", "usamplerCubeArray",
    "image1D", "iimage1D", "uimage1D", "image2D", "iimage2D", "uimage2D", "image3D",
    "iimage3D", "uimage3D", "image2DRect", "iimage2DRect", "uimage2DRect", "imageCube",
    "iimageCube", "uimageCube", "imageBuffer", "iimageBuffer", "uimageBuffer", "image1DArray",
    "iimage1DArray", "uimage1DArray", "image2DArray", "iimage2DArray", "uimage2DArray",
    "imageCubeArray", "iimageCubeArray", "uimageCubeArray", "image2DMS", "iimage2DMS",
    "uimage2DMS", "image2DMSArray", "iimage2DMSArray", "uimage2DMSArray"};

// The other keywords and the words reserved for later versions.
constexpr std::string_view kOtherKeywords[] = {
    "const", "uniform", "buffer", "shared", "attribute", "varying", "coherent", "volatile",
    "restrict", "readonly", "writeonly", "layout", "centroid", "flat", "smooth",
    "noperspective", "patch", "sample", "invariant", "precise", "break", "continue", "do",
    "for", "while", "switch", "case", "default", "if", "else", "subroutine", "in", "out",
    "inout", "true", "false", "discard", "return", "lowp", "mediump", "highp", "precision",
    "struct", "common", "partition", "active", "asm", "class", "union", "enum", "typedef",
    "template", "this", "resource", "goto", "inline", "noinline", "public", "static", "extern",
    "external", "interface", "long", "short", "half", "fixed", "unsigned", "superp", "input",
    "output", "hvec2", "hvec3", "hvec4", "fvec2", "fvec3", "fvec4", "sampler3DRect", "filter",
    "sizeof", "cast", "namespace", "using", "defined"};

// The built-in functions; their names are never taken or given, also where a
// shader declares an overload of one.
constexpr std::string_view kBuiltinFunctions[] = {
    "main", "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh",
    "tanh", "asinh", "acosh", "atanh", "pow", "exp", "log", "exp2", "log2", "sqrt",
    "inversesqrt", "abs", "sign", "floor", "trunc", "round", "roundEven", "ceil", "fract", "mod",
    "modf", "min", "max", "clamp", "mix", "step", "smoothstep", "isnan", "isinf",
    "floatBitsToInt", "floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "fma", "frexp",
    "ldexp", "packUnorm2x16", "packSnorm2x16", "packUnorm4x8", "packSnorm4x8",
    "unpackUnorm2x16", "unpackSnorm2x16", "unpackUnorm4x8", "unpackSnorm4x8", "packHalf2x16",
    "unpackHalf2x16", "packDouble2x32", "unpackDouble2x32", "length", "distance", "dot",
    "cross", "normalize", "ftransform", "faceforward", "reflect", "refract", "matrixCompMult",
    "outerProduct", "transpose", "determinant", "inverse", "lessThan", "lessThanEqual",
    "greaterThan", "greaterThanEqual", "equal", "notEqual", "any", "all", "not", "uaddCarry",
    "usubBorrow", "umulExtended", "imulExtended", "bitfieldExtract", "bitfieldInsert",
    "bitfieldReverse", "bitCount", "findLSB", "findMSB", "textureSize", "textureQueryLod",
    "textureQueryLevels", "textureSamples", "texture", "textureProj", "textureLod",
    "textureOffset", "texelFetch", "texelFetchOffset", "textureProjOffset", "textureLodOffset",
    "textureProjLod", "textureProjLodOffset", "textureGrad", "textureGradOffset",
    "textureProjGrad", "textureProjGradOffset", "textureGather", "textureGatherOffset",
    "textureGatherOffsets", "texture1D", "texture1DProj", "texture1DLod", "texture1DProjLod",
    "texture2D", "texture2DProj", "texture2DLod", "texture2DProjLod", "texture3D",
    "texture3DProj", "texture3DLod", "texture3DProjLod", "textureCube", "textureCubeLod",
    "shadow1D", "shadow2D", "shadow1DProj", "shadow2DProj", "shadow1DLod", "shadow2DLod",
    "shadow1DProjLod", "shadow2DProjLod", "texture2DRect", "texture2DRectProj", "shadow2DRect",
    "atomicCounterIncrement", "atomicCounterDecrement", "atomicCounter", "atomicCounterAdd",
    "atomicCounterSubtract", "atomicCounterMin", "atomicCounterMax", "atomicCounterAnd",
    "atomicCounterOr", "atomicCounterXor", "atomicCounterExchange", "atomicCounterCompSwap",
    "atomicAdd", "atomicMin", "atomicMax", "atomicAnd", "atomicOr", "atomicXor",
    "atomicExchange", "atomicCompSwap", "imageSize", "imageSamples", "imageLoad", "imageStore",
    "imageAtomicAdd", "imageAtomicMin", "imageAtomicMax", "imageAtomicAnd", "imageAtomicOr",
    "imageAtomicXor", "imageAtomicExchange", "imageAtomicCompSwap", "dFdx", "dFdy", "dFdxFine",
    "dFdyFine", "dFdxCoarse", "dFdyCoarse", "fwidth", "fwidthFine", "fwidthCoarse",
    "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset", "noise1", "noise2",
    "noise3", "noise4", "EmitStreamVertex", "EndStreamPrimitive", "EmitVertex", "EndPrimitive",
    "barrier", "memoryBarrier", "memoryBarrierAtomicCounter", "memoryBarrierBuffer",
    "memoryBarrierShared", "memoryBarrierImage", "groupMemoryBarrier", "anyInvocation",
    "allInvocations", "allInvocationsEqual"};

// Storage words that, outside any function, start a declaration of the
// program's interface: uniforms, stage inputs and outputs, blocks.
constexpr std::string_view kInterfaceWords[] = {"uniform", "in", "out", "varying", "attribute",
                                                "buffer", "shared", "patch"};

// What a macro body may not hold: it would change the statements around it.
constexpr std::string_view kMacroStoppers[] = {";", "{", "}", "struct", "layout", "uniform",
                                               "in", "out", "inout", "varying", "attribute",
                                               "buffer", "shared", "patch"};

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The long lists as sets: every name of a shader is looked up in them.
template <size_t N>
std::unordered_set<std::string_view> as_set(const std::string_view (&list)[N]) {
  return {std::begin(list), std::end(list)};
}

bool is_type_word(std::string_view w) {
  static const std::unordered_set<std::string_view> types = as_set(kTypeWords);
  return types.count(w) != 0;
}
bool is_keyword(std::string_view w) {
  static const std::unordered_set<std::string_view> others = as_set(kOtherKeywords);
  return is_type_word(w) || others.count(w) != 0;
}
bool is_builtin(std::string_view w) {
  static const std::unordered_set<std::string_view> functions = as_set(kBuiltinFunctions);
  return functions.count(w) != 0 || w.rfind("gl_", 0) == 0;
}

// A name that could be a swizzle (".xy", ".rgb"): after a dot it cannot be
// told from a struct member, so a member of that name is never renamed.
bool swizzle_like(std::string_view w) {
  if (w.empty() || w.size() > 4) return false;
  for (std::string_view set : {"xyzw", "rgba", "stpq"})
    if (w.find_first_not_of(set) == std::string_view::npos) return true;
  return false;
}

// ---- tokens ----------------------------------------------------------------

enum class Kind { Name, Number, Operator, Directive };

struct Token {
  Kind kind;
  std::string text;
  int line = 0;
  size_t offset = 0;     // where it starts in the text
  size_t directive = 0;  // Directive: its index in the directive list
};

// One preprocessor line: its name ("define") and the tokens after it; for
// #pragma and #error, whose text need not be tokens, that text instead.
struct Directive {
  std::string name;
  std::vector<Token> words;
  std::string raw;
  int line = 0;
};

bool takes_raw_text(std::string_view name) { return name == "pragma" || name == "error"; }

constexpr std::string_view kOperators[] = {
    "<<=", ">>=", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "^^", "+=", "-=",
    "*=",  "/=",  "%=", "&=", "|=", "^=", "(",  ")",  "[",  "]",  "{",  "}",  ".",  ",",  ";",
    ":",   "?",   "+",  "-",  "*",  "/",  "%",  "<",  ">",  "=",  "!",  "~",  "&",  "|",  "^"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : '\0'; }

// The length of a GLSL number at `pos`: decimal, octal or hex integers with
// an optional u, floats with a point or an exponent and an optional f or lf.
size_t number_length(std::string_view s, size_t pos) {
  size_t i = pos;
  if (at(s, i) == '0' && (at(s, i + 1) == 'x' || at(s, i + 1) == 'X') &&
      is_hex_digit(at(s, i + 2))) {
    for (i += 2; is_hex_digit(at(s, i));) ++i;
    if (at(s, i) == 'u' || at(s, i) == 'U') ++i;
    return i - pos;
  }
  bool real = false;
  while (is_digit(at(s, i))) ++i;
  if (at(s, i) == '.') {
    real = true;
    for (++i; is_digit(at(s, i));) ++i;
  }
  char e = at(s, i);
  if ((e == 'e' || e == 'E') &&
      (is_digit(at(s, i + 1)) ||
       ((at(s, i + 1) == '+' || at(s, i + 1) == '-') && is_digit(at(s, i + 2))))) {
    real = true;
    i += at(s, i + 1) == '+' || at(s, i + 1) == '-' ? 2 : 1;
    while (is_digit(at(s, i))) ++i;
  }
  if (real && (at(s, i) == 'f' || at(s, i) == 'F')) {
    ++i;
  } else if (real && ((at(s, i) == 'l' && at(s, i + 1) == 'f') ||
                      (at(s, i) == 'L' && at(s, i + 1) == 'F'))) {
    i += 2;
  } else if (!real && (at(s, i) == 'u' || at(s, i) == 'U')) {
    ++i;
  }
  return i - pos;
}

// The token at `pos` (not white space, not a comment): its kind and length,
// or a length of 0 for a character that starts no token.
size_t token_length(std::string_view s, size_t pos, Kind& kind) {
  char c = s[pos];
  if (is_name_start(c)) {
    size_t i = pos;
    while (is_name_char(at(s, i))) ++i;
    kind = Kind::Name;
    return i - pos;
  }
  if (is_digit(c) || (c == '.' && is_digit(at(s, pos + 1)))) {
    kind = Kind::Number;
    return number_length(s, pos);
  }
  for (std::string_view op : kOperators) {
    if (s.substr(pos, op.size()) == op) {
      kind = Kind::Operator;
      return op.size();
    }
  }
  return 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// "the character '@'", or "the byte 0xc3" for one that does not print.
std::string char_text(char c) {
  static const char* kHex = "0123456789abcdef";
  if (c >= 0x21 && c <= 0x7e) return std::string("the character '") + c + "'";
  uint8_t b = uint8_t(c);
  return std::string("the byte 0x") + kHex[b >> 4] + kHex[b & 15];
}

// The first reason the shader cannot be minified, at its line.
struct Stop {
  int line;
  std::string text;
};

// Splits the text into code tokens and preprocessor lines (as Directive
// tokens in place); comments and white space are dropped.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  std::optional<Stop> run(std::vector<Token>& tokens, std::vector<Directive>& directives) {
    bool line_start = true;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_, ++pos_, line_start = true;
      } else if (is_space(c)) {
        ++pos_;
      } else if (c == '/' && at(s_, pos_ + 1) == '/') {
        skip_line_comment();
      } else if (c == '/' && at(s_, pos_ + 1) == '*') {
        if (!skip_block_comment(true)) return Stop{line_, "a comment that never ends"};
      } else if (c == '#') {
        if (!line_start) return Stop{line_, "a '#' inside a line"};
        Directive d;
        if (std::optional<Stop> stop = directive(d)) return stop;
        if (d.name.empty()) continue;  // the null directive: nothing
        tokens.push_back({Kind::Directive, "#" + d.name, d.line, 0, directives.size()});
        directives.push_back(std::move(d));
      } else {
        Token t;
        if (!token(t)) {
          if (is_digit(c) || c == '.') return Stop{line_, "a number that runs into a name"};
          return Stop{line_, char_text(c) + " is no GLSL token"};
        }
        tokens.push_back(std::move(t));
        line_start = false;
      }
    }
    return std::nullopt;
  }

 private:
  void skip_line_comment() {
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
  }
  // False for a comment without its end; `may_span` false: also for one
  // that runs past the line's end (inside a directive).
  bool skip_block_comment(bool may_span) {
    size_t end = s_.find("*/", pos_ + 2);
    if (end == std::string_view::npos) return false;
    int lines = int(std::count(s_.begin() + long(pos_), s_.begin() + long(end), '\n'));
    if (!may_span && lines > 0) return false;
    line_ += lines;
    pos_ = end + 2;
    return true;
  }

  bool token(Token& t) {
    size_t n = token_length(s_, pos_, t.kind);
    if (n == 0) return false;
    // A number runs into no name: "1x" or "0x" alone is no token.
    if (t.kind == Kind::Number && is_name_char(at(s_, pos_ + n))) return false;
    t.text = std::string(s_.substr(pos_, n));
    t.line = line_;
    t.offset = pos_;
    pos_ += n;
    return true;
  }

  // The rest of a line that starts with '#'.
  std::optional<Stop> directive(Directive& d) {
    d.line = line_;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '\n') {
      char c = s_[pos_];
      if (is_space(c)) {
        ++pos_;
      } else if (c == '\\') {
        return Stop{line_, "a line continued with '\\'"};
      } else if (c == '/' && at(s_, pos_ + 1) == '/') {
        skip_line_comment();
      } else if (c == '/' && at(s_, pos_ + 1) == '*') {
        if (!skip_block_comment(false))
          return Stop{line_, "a comment in a directive that runs past its line"};
      } else if (d.words.size() == 1 && takes_raw_text(d.words[0].text)) {
        if (std::optional<Stop> stop = raw_text(d.raw)) return stop;
      } else {
        Token t;
        if (!token(t))
          return Stop{line_, char_text(c) + " in a directive"};
        d.words.push_back(std::move(t));
      }
    }
    if (d.words.empty()) return std::nullopt;
    if (d.words[0].kind != Kind::Name) return Stop{line_, "a directive without a name"};
    d.name = d.words[0].text;
    d.words.erase(d.words.begin());
    return std::nullopt;
  }

  // The rest of the line as written, up to a "//" comment, its white space
  // runs made single spaces.
  std::optional<Stop> raw_text(std::string& out) {
    size_t end = std::min(s_.find('\n', pos_), s_.size());
    std::string_view rest = s_.substr(pos_, end - pos_);
    rest = rest.substr(0, std::min(rest.find("//"), rest.size()));
    if (rest.find("/*") != std::string_view::npos || rest.find('\\') != std::string_view::npos)
      return Stop{line_, "a comment or a '\\' in a #pragma or #error"};
    for (char c : rest) {
      if (uint8_t(c) < 0x20 && !is_space(c)) return Stop{line_, char_text(c) + " in a directive"};
      if (!is_space(c)) out += c;
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    pos_ = end;
    return std::nullopt;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
};

// ---- what the shader declares ------------------------------------------------

// The names of a shader sorted by what may happen to them.
struct Names {
  std::set<std::string> declared;  // declared by the shader: candidates for renaming
  std::set<std::string> kept;      // part of the interface or of a directive
  std::set<std::string> members;   // declared inside a struct
  // Each struct's member types and names, to keep those an interface uses.
  std::map<std::string, std::vector<std::string>> struct_fields;
};

// Walks the tokens once, keeping the depths and the few statement states the
// renaming needs, and refuses what the token view cannot follow.
class Analysis {
 public:
  Analysis(const std::vector<Token>& tokens, const std::vector<Directive>& directives)
      : t_(tokens), d_(directives) {}

  std::optional<Stop> run(Names& names) {
    // Struct names first, so that a name of a struct type reads as a type
    // wherever it stands.
    for (size_t i = 0; i + 1 < t_.size(); ++i)
      if (t_[i].text == "struct" && t_[i + 1].kind == Kind::Name)
        struct_names_.insert(t_[i + 1].text);
    for (size_t i = 0; i < t_.size(); ++i)
      if (std::optional<Stop> stop = step(i, names)) return stop;
    if (!conditions_.empty()) return Stop{conditions_.back().line, "an #if without its #endif"};
    if (paren_ != 0 || bracket_ != 0 || brace_ != 0)
      return Stop{t_.empty() ? 1 : t_.back().line, "brackets that do not close"};
    keep_interface_structs(names);
    return std::nullopt;
  }

 private:
  struct Condition {
    int brace;
    int line;
  };

  bool is_type(const Token& t) const {
    return t.kind == Kind::Name && (is_type_word(t.text) || struct_names_.count(t.text));
  }
  const Token* next(size_t i) const { return i + 1 < t_.size() ? &t_[i + 1] : nullptr; }

  // Where an #if may stand: between whole statements, so that each branch
  // holds whole statements and the walk's state is the same after each.
  bool at_statement_boundary() const {
    if (paren_ != 0 || bracket_ != 0 || interface_ || decl_paren_ >= 0) return false;
    return last_ == nullptr || last_->text == ";" || last_->text == "{" || last_->text == "}";
  }

  std::optional<Stop> directive(const Token& token, Names& names) {
    const Directive& d = d_[token.directive];
    for (const Token& w : d.words)
      if (w.kind == Kind::Name) names.kept.insert(w.text);
    const std::string& n = d.name;
    if (n == "define") return define(d);
    if (n == "if" || n == "ifdef" || n == "ifndef") {
      if (!at_statement_boundary()) return Stop{d.line, "an #" + n + " inside a statement"};
      conditions_.push_back({brace_, d.line});
      return std::nullopt;
    }
    if (n == "elif" || n == "else" || n == "endif") {
      if (conditions_.empty()) return Stop{d.line, "an #" + n + " without its #if"};
      if (!at_statement_boundary() || brace_ != conditions_.back().brace)
        return Stop{d.line, "an #" + n + " after a branch that does not hold whole statements"};
      if (n == "endif") conditions_.pop_back();
      return std::nullopt;
    }
    if (n == "version" || n == "extension" || n == "pragma" || n == "line" || n == "undef" ||
        n == "error")
      return std::nullopt;
    return Stop{d.line, "the directive #" + n};
  }

  // Object-like macros whose body is a balanced piece of an expression or a
  // type; the names in the body are kept, since it is pasted where used.
  static std::optional<Stop> define(const Directive& d) {
    if (d.words.empty() || d.words[0].kind != Kind::Name)
      return Stop{d.line, "a #define without a name"};
    const Token& name = d.words[0];
    if (d.words.size() > 1 && d.words[1].text == "(" &&
        d.words[1].offset == name.offset + name.text.size())
      return Stop{d.line, "macro '" + name.text + "' has arguments"};
    int depth = 0;
    for (size_t i = 1; i < d.words.size(); ++i) {
      const std::string& w = d.words[i].text;
      if (listed(kMacroStoppers, w))
        return Stop{d.line, "macro '" + name.text + "' holds '" + w + "'"};
      depth += w == "(" || w == "[" ? 1 : w == ")" || w == "]" ? -1 : 0;
      if (depth < 0) break;
    }
    if (depth != 0) return Stop{d.line, "macro '" + name.text + "' has unbalanced brackets"};
    return std::nullopt;
  }

  void declare(const std::string& name, Names& names) {
    if (is_keyword(name)) return;
    names.declared.insert(name);
    if (struct_ != nullptr && brace_ == struct_brace_) {
      names.members.insert(name);
      names.struct_fields[*struct_].push_back(name);
    }
    if (interface_) names.kept.insert(name);
  }

  std::optional<Stop> step(size_t i, Names& names) {
    const Token& t = t_[i];
    if (t.kind == Kind::Directive) return directive(t, names);
    const std::string& w = t.text;
    const Token* after = next(i);
    if (t.kind == Kind::Name) {
      if (interface_ || layout_depth_ >= 0) names.kept.insert(w);
      if (w == "layout" && after != nullptr && after->text == "(") layout_depth_ = paren_;
      if (brace_ == 0 && paren_ == 0 && listed(kInterfaceWords, w)) interface_ = true;
      // The API finds subroutines and their functions by name.
      if (w == "subroutine") return Stop{t.line, "a subroutine"};
      if (w == "struct") {
        if (after == nullptr || after->kind != Kind::Name || is_keyword(after->text))
          return Stop{t.line, "a struct without a name"};
        if (struct_ != nullptr) return Stop{t.line, "a struct inside a struct"};
        if (i + 2 >= t_.size() || t_[i + 2].text != "{")
          return Stop{t.line, "struct '" + after->text + "' without its members"};
        declare(after->text, names);
        struct_ = &after->text;
        struct_brace_ = brace_ + 1;
        names.struct_fields[after->text];
      } else if (is_type(t)) {
        // A type then a name (maybe past an array size) declares the name;
        // "type a = ..., b" declares b as well.
        if (struct_ != nullptr && brace_ == struct_brace_)
          names.struct_fields[*struct_].push_back(w);
        size_t j = i + 1;
        if (j < t_.size() && t_[j].text == "[") j = past_brackets(j);
        if (j < t_.size() && t_[j].kind == Kind::Name && !is_keyword(t_[j].text)) {
          declare(t_[j].text, names);
          decl_paren_ = paren_;
          decl_brace_ = brace_;
        }
      }
    } else if (t.kind == Kind::Operator) {
      if (std::optional<Stop> stop = punctuation(t, after, names)) return stop;
    }
    last_ = &t;
    return std::nullopt;
  }

  size_t past_brackets(size_t j) const {
    int depth = 0;
    for (; j < t_.size(); ++j) {
      if (t_[j].text == "[") ++depth;
      if (t_[j].text == "]" && --depth == 0) return j + 1;
      if (t_[j].kind == Kind::Directive) break;
    }
    return t_.size();
  }

  std::optional<Stop> punctuation(const Token& t, const Token* after, Names& names) {
    const std::string& w = t.text;
    if (w == "(") ++paren_;
    if (w == "[") ++bracket_;
    if (w == ")") {
      if (--paren_ < decl_paren_) decl_paren_ = -1;
      if (paren_ == layout_depth_) layout_depth_ = -1;
    }
    if (w == "]") --bracket_;
    if (w == "{") ++brace_, decl_paren_ = -1;
    if (w == "}") {
      if (struct_ != nullptr && brace_ == struct_brace_) struct_ = nullptr;
      --brace_, decl_paren_ = -1;
    }
    if (paren_ < 0 || bracket_ < 0 || brace_ < 0)
      return Stop{t.line, "a '" + w + "' that closes nothing"};
    if (w == ";") {
      decl_paren_ = -1;
      if (brace_ == 0 && paren_ == 0) interface_ = false;
    }
    if (w == "," && decl_paren_ == paren_ && decl_brace_ == brace_ && bracket_ == 0 &&
        after != nullptr && after->kind == Kind::Name && !is_type(*after))
      declare(after->text, names);
    return std::nullopt;
  }

  // The members of a struct that an interface declaration uses keep their
  // names: the API sees them ("light.colour"). So do those of the structs
  // they hold in turn.
  void keep_interface_structs(Names& names) const {
    std::vector<std::string> todo;
    for (const auto& [name, fields] : names.struct_fields)
      if (names.kept.count(name)) todo.push_back(name);
    std::set<std::string> done;
    while (!todo.empty()) {
      std::string s = todo.back();
      todo.pop_back();
      if (!done.insert(s).second) continue;
      for (const std::string& f : names.struct_fields.at(s)) {
        names.kept.insert(f);
        if (names.struct_fields.count(f)) todo.push_back(f);
      }
    }
  }

  const std::vector<Token>& t_;
  const std::vector<Directive>& d_;
  std::set<std::string> struct_names_;
  std::vector<Condition> conditions_;
  const Token* last_ = nullptr;    // the last code token
  int paren_ = 0, bracket_ = 0, brace_ = 0;
  bool interface_ = false;         // inside a global uniform/in/out declaration
  int layout_depth_ = -1;          // paren depth outside layout(...), or -1
  const std::string* struct_ = nullptr;  // the struct whose members are being read
  int struct_brace_ = 0;
  int decl_paren_ = -1;            // paren depth of an open declaration list, or -1
  int decl_brace_ = 0;
};

// ---- new names ----------------------------------------------------------------

// Names "a" ... "Z", then "aa" ... : letters first, digits after; no
// underscore, so never a "gl_" or "__" name.
std::string short_name(size_t n) {
  static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kRest =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (n < kFirst.size()) return std::string(1, kFirst[n]);
  n -= kFirst.size();
  std::string tail;
  size_t count = kRest.size();
  // Two characters, then three, ...: count the names of each length.
  size_t length = 1;
  while (n >= kFirst.size() * count) {
    n -= kFirst.size() * count;
    count *= kRest.size();
    ++length;
  }
  for (size_t i = 0; i < length; ++i) {
    tail.insert(tail.begin(), kRest[n % kRest.size()]);
    n /= kRest.size();
  }
  return std::string(1, kFirst[n]) + tail;
}

// The new name of every renamed name: the most used get the shortest.
std::unordered_map<std::string, std::string> new_names(const std::vector<Token>& tokens,
                                                       const Names& names) {
  std::map<std::string, size_t> uses;
  std::map<std::string, size_t> first;
  std::set<std::string> taken;  // names left as they are, never given
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != Kind::Name) continue;
    bool after_dot = i > 0 && tokens[i - 1].text == ".";
    bool renamed = names.declared.count(t.text) && !names.kept.count(t.text) &&
                   !is_builtin(t.text) && !(names.members.count(t.text) && swizzle_like(t.text));
    if (renamed && (!after_dot || names.members.count(t.text))) {
      ++uses[t.text];
      first.emplace(t.text, i);
    } else if (!after_dot) {
      taken.insert(t.text);
    }
  }
  for (const std::string& k : names.kept) taken.insert(k);
  std::vector<std::string> order;
  for (const auto& [name, n] : uses) order.push_back(name);
  std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    if (uses[a] != uses[b]) return uses[a] > uses[b];
    return first[a] < first[b];
  });
  std::unordered_map<std::string, std::string> result;
  size_t n = 0;
  for (const std::string& name : order) {
    std::string candidate;
    do {
      candidate = short_name(n++);
    } while (is_keyword(candidate) || is_builtin(candidate) || taken.count(candidate));
    result.emplace(name, candidate);
  }
  return result;
}

// ---- literals -------------------------------------------------------------------

// A hex or octal integer in decimal, where that is shorter.
std::string shortest_integer(const std::string& text, bool hex) {
  std::string digits = text, suffix;
  if (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U'))
    suffix = digits.back(), digits.pop_back();
  bool octal = !hex && digits.size() > 1 && digits[0] == '0';
  if (!hex && !octal) return text;
  uint64_t value = 0;
  for (size_t i = hex ? 2 : 1; i < digits.size(); ++i) {
    char c = digits[i];
    uint64_t v = is_digit(c) ? uint64_t(c - '0') : uint64_t((c | 0x20) - 'a' + 10);
    if (!hex && v > 7) return text;
    value = value * (hex ? 16 : 8) + v;
    if (value > 0xFFFFFFFFull) return text;
  }
  // A signed literal above the int range is the bit pattern only in hex.
  if (suffix.empty() && value > 0x7FFFFFFFull) return text;
  std::string decimal = std::to_string(value) + suffix;
  return decimal.size() < text.size() ? decimal : text;
}

// A float as digits * 10^exponent, written with a point or an exponent.
std::string shortest_real(const std::string& text) {
  std::string suffix;
  std::string body = text;
  if (body.size() >= 2 &&
      (body.substr(body.size() - 2) == "lf" || body.substr(body.size() - 2) == "LF"))
    suffix = body.substr(body.size() - 2), body.resize(body.size() - 2);
  else if (!body.empty() && (body.back() == 'f' || body.back() == 'F'))
    body.pop_back();  // a float literal is a float without it
  size_t e = body.find_first_of("eE");
  long exponent = 0;
  if (e != std::string::npos) {
    std::string ex = body.substr(e + 1);
    bool negative = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.erase(0, 1);
    if (ex.size() > 6) return text;
    exponent = std::stol(ex) * (negative ? -1 : 1);
    body.resize(e);
  }
  size_t point = body.find('.');
  std::string digits = body;
  if (point != std::string::npos) {
    digits.erase(point, 1);
    exponent -= long(body.size() - point - 1);
  }
  // value = digits * 10^exponent, digits without leading or trailing zeros
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back(), ++exponent;
  if (digits.empty()) return "0." + suffix;
  if (digits.size() > 40 || exponent > 60 || exponent < -60) return text;
  std::string plain;
  long n = long(digits.size());
  if (exponent >= 0)
    plain = digits + std::string(size_t(exponent), '0') + ".";
  else if (n > -exponent)
    plain = digits.substr(0, size_t(n + exponent)) + "." + digits.substr(size_t(n + exponent));
  else
    plain = "." + std::string(size_t(-exponent - n), '0') + digits;
  std::string scientific = digits + "e" + std::to_string(exponent);
  std::string best = exponent != 0 && scientific.size() < plain.size() ? scientific : plain;
  best += suffix;
  return best.size() <= text.size() ? best : text;
}

// The shortest text of the same exact decimal value: "0.50" is ".5", "1.0"
// "1.", "1000.0" "1e3", "0x1F" "31". The value is never rounded, so every
// compiler reads the same number as from the original text.
std::string shortest_number(const std::string& text) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  bool real = !hex && text.find_first_of(".eE") != std::string::npos;
  return real ? shortest_real(text) : shortest_integer(text, hex);
}

// ---- writing -------------------------------------------------------------------

// True when `a` written right before `b` would read as other tokens.
bool needs_space(const std::string& a, Kind a_kind, const std::string& b) {
  if (a_kind == Kind::Number && is_name_char(b[0])) return true;
  if (a.back() == '/' && (b[0] == '/' || b[0] == '*')) return true;  // a comment
  std::string joined = a + b;
  Kind k;
  if (token_length(joined, 0, k) != a.size()) return true;
  return token_length(joined, a.size(), k) != b.size();
}

// Appends tokens with the fewest spaces.
class Writer {
 public:
  void token(const std::string& text, Kind kind) {
    if (!line_.empty() && needs_space(last_, last_kind_, text)) line_ += ' ';
    line_ += text;
    last_ = text;
    last_kind_ = kind;
  }
  void directive(const std::string& text) {
    end_line();
    out_ += text + "\n";
  }
  std::string finish() {
    end_line();
    if (!out_.empty() && out_.back() == '\n' && !ends_in_directive_) out_.pop_back();
    return std::move(out_);
  }

 private:
  void end_line() {
    ends_in_directive_ = line_.empty();
    if (line_.empty()) return;
    out_ += line_ + "\n";
    line_.clear();
  }
  std::string out_;
  std::string line_;
  std::string last_;
  Kind last_kind_ = Kind::Operator;
  bool ends_in_directive_ = false;
};

std::string directive_text(const Directive& d) {
  std::string out = "#" + d.name;
  if (d.name == "define" && !d.words.empty()) {
    // The name, a space (a bracket right after it would make arguments),
    // then the body packed as code is.
    out += " " + d.words[0].text;
    Writer body;
    for (size_t i = 1; i < d.words.size(); ++i) {
      const Token& w = d.words[i];
      body.token(w.kind == Kind::Number ? shortest_number(w.text) : w.text, w.kind);
    }
    std::string text = body.finish();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? out : out + " " + text;
  }
  if (takes_raw_text(d.name)) return d.raw.empty() ? out : out + " " + d.raw;
  // The other directives keep their words' spacing, any gap made one space.
  for (size_t i = 0; i < d.words.size(); ++i) {
    const Token& w = d.words[i];
    bool joined = i > 0 && w.offset == d.words[i - 1].offset + d.words[i - 1].text.size();
    out += (joined ? "" : " ") + w.text;
  }
  return out;
}

// What the written text must read back as: the directive lines and the code
// tokens, in order.
std::vector<std::string> read_back(std::string_view text, bool& ok) {
  std::vector<Token> tokens;
  std::vector<Directive> directives;
  ok = !Lexer(text).run(tokens, directives).has_value();
  std::vector<std::string> out;
  for (const Token& t : tokens)
    out.push_back(t.kind == Kind::Directive ? directive_text(directives[t.directive]) : t.text);
  return out;
}

}  // namespace

MinifiedShader minify_shader(std::string_view text) {
  MinifiedShader result;
  auto stop = [&](const Stop& s) {
    result.text = std::string(text);
    result.warnings.push_back({s.line, s.text});
    return result;
  };
  std::vector<Token> tokens;
  std::vector<Directive> directives;
  if (std::optional<Stop> s = Lexer(text).run(tokens, directives)) return stop(*s);
  Names names;
  if (std::optional<Stop> s = Analysis(tokens, directives).run(names)) return stop(*s);
  std::unordered_map<std::string, std::string> renamed = new_names(tokens, names);

  Writer writer;
  std::vector<std::string> expected;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    std::string out = t.text;
    if (t.kind == Kind::Directive) {
      out = directive_text(directives[t.directive]);
      writer.directive(out);
      expected.push_back(out);
      continue;
    }
    if (t.kind == Kind::Number) out = shortest_number(t.text);
    if (t.kind == Kind::Name) {
      bool after_dot = i > 0 && tokens[i - 1].text == ".";
      auto it = renamed.find(t.text);
      if (it != renamed.end() && (!after_dot || names.members.count(t.text))) out = it->second;
    }
    writer.token(out, t.kind);
    expected.push_back(out);
  }
  result.text = writer.finish();
  // The written text must read back as exactly the tokens meant.
  bool ok = false;
  if (read_back(result.text, ok) != expected || !ok)
    return stop({1, "the minified text does not read back as the same tokens"});
  return result;
}

}  // namespace qz::source
