// eval [--blob FILE] [--time T] [--float NAME=V]... [--int NAME=V]... HEX...
// (and --text EXPRESSION, in the source format's words, among the HEX):
// runs expressions the way an op does (prescan, evaluate, pop_value), all on
// one shared stack, against the project's symbols and sync table.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "espresso/espresso.h"
#include "espresso/variable_table.h"
#include "project/project_model.h"
#include "project/sync_table.h"
#include "tools/source/expression_text.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage =
    "eval [--blob FILE] [--time T] [--float NAME=V]... [--int NAME=V]... [--text EXPR]... "
    "[HEX...]";
constexpr const char* kHelp =
    "Evaluates expressions as an op does, all on one shared stack, against the\n"
    "project's symbols and sync table; prints each popped value, then the depth.\n"
    "\n"
    "  --blob FILE      a project blob or source (.qzp) (default: the embedded project)\n"
    "  --time T         show time in seconds, which sync() samples and TIME holds\n"
    "                   (default 0)\n"
    "  --float NAME=V   sets a float variable first (repeatable, in order)\n"
    "  --int NAME=V     sets an integer variable, -2147483648 to 4294967295\n"
    "  --text EXPR      an expression in the source format's text (\"TIME * 0.5\");\n"
    "                   repeatable, in order with the HEX arguments\n"
    "  HEX              expression byte code as hex digits; spaces may split the\n"
    "                   bytes inside one argument; each argument is one expression\n";

struct VariableArg {
  std::string name;
  bool is_int = false;
  uint32_t value = 0;  // float bits or the integer's low 32 bits
};

// One expression as given: byte code, or source text compiled once the
// project's symbols are known.
struct ExpressionArg {
  std::vector<uint8_t> code;
  std::optional<std::string> text;     // --text: the source format's expression text
};

struct EvalArgs {
  std::optional<std::string> file;
  float time = 0.0f;                   // seconds of show time
  std::vector<VariableArg> variables;  // in the order given
  std::vector<ExpressionArg> expressions;
};

// A decimal from -2147483648 to 4294967295, kept as its low 32 bits.
bool parse_int_value(const std::string& text, uint32_t& value) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < -2147483648LL || v > 4294967295LL) return false;
  value = uint32_t(uint64_t(v));
  return true;
}

// NAME=V, split at the last '=' (names may hold one, numbers never do).
bool parse_variable(const std::string& text, bool is_int, VariableArg& var) {
  size_t eq = text.rfind('=');
  if (eq == std::string::npos) return false;
  var.name = text.substr(0, eq);
  var.is_int = is_int;
  std::string v = text.substr(eq + 1);
  if (is_int) return parse_int_value(v, var.value);
  float f;
  if (!parse_float(v, f)) return false;
  var.value = float_bits(f);
  return true;
}

// Hex digits of byte code; spaces and case are ignored, "" is empty code.
bool parse_hex(const std::string& text, std::vector<uint8_t>& code) {
  int pending = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) return false;
    if (pending < 0) {
      pending = v;
    } else {
      code.push_back(uint8_t(pending << 4 | v));
      pending = -1;
    }
  }
  return pending < 0;
}

// Reads the command line into `a`; returns 0, or the usage status.
int parse_args(const Args& args, EvalArgs& a) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value = !options_done && (arg == "--blob" || arg == "--time" || arg == "--float" ||
                                         arg == "--int" || arg == "--text");
    if (takes_value && i + 1 >= args.size()) return usage_error(kUsage, arg + " needs a value");
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (takes_value && arg == "--blob") {
      a.file = args[++i];
    } else if (takes_value && arg == "--text") {
      a.expressions.push_back({{}, args[++i]});
    } else if (takes_value && arg == "--time") {
      if (!parse_float(args[++i], a.time)) return usage_error(kUsage, "--time needs a number");
    } else if (takes_value) {
      VariableArg var;
      if (!parse_variable(args[++i], arg == "--int", var)) {
        return usage_error(kUsage, arg == "--int" ? "--int NAME=V takes -2147483648 to 4294967295"
                                                  : "--float NAME=V takes a number");
      }
      a.variables.push_back(var);
    } else if (!options_done && is_option_word(arg)) {
      return usage_error(kUsage, "unknown option " + arg);
    } else {
      std::vector<uint8_t> code;
      if (!parse_hex(arg, code)) return usage_error(kUsage, "HEX is pairs of hex digits: " + arg);
      a.expressions.push_back({std::move(code), std::nullopt});
    }
  }
  return 0;
}

// Compiles the --text expressions against the project's symbols. A name the
// project does not hold is added at the end of `symbols`, so that it reads
// as a variable set by --float or --int (or as no variable at all).
std::string compile_texts(std::vector<ExpressionArg>& expressions, SymbolTable& symbols) {
  source::NameIndex names = [&symbols](const std::string& name,
                                       std::string& error) -> std::optional<uint16_t> {
    SymbolView view = view_of(symbols);
    for (size_t i = 0; i < symbols.offsets.size() && i <= 0xFFFF; ++i)
      if (name == symbol_text(view, uint16_t(i))) return uint16_t(i);
    if (symbols.offsets.size() > 0xFFFF) return error = "more than 65,536 symbols", std::nullopt;
    if (symbols.text.empty()) symbols.text.push_back(0);
    symbols.offsets.push_back(symbols.text_length());
    symbols.text.insert(symbols.text.end() - 1, name.begin(), name.end());
    symbols.text.insert(symbols.text.end() - 1, uint8_t(0));
    return uint16_t(symbols.offsets.size() - 1);
  };
  for (ExpressionArg& e : expressions) {
    if (!e.text) continue;
    std::string error;
    std::optional<std::vector<uint8_t>> code = source::compile_expression(*e.text, names, error);
    if (!code) return "--text '" + *e.text + "': " + error;
    e.code = std::move(*code);
  }
  return "";
}

std::string describe(ExprValue v) {
  switch (v.tag()) {
    case kTagInt: return "int " + std::to_string(v.payload());
    case kTagFloat: return "float " + format_float(bits_float(v.payload()));
    case kTagSymbol: return "symbol " + std::to_string(v.aux());
    case kTagNothing: return "nothing";
    default: return "tag " + std::to_string(v.tag());  // no pop yields another tag
  }
}

int run_eval(const Args& args, std::string& out) {
  // 1. Arguments, all checked before anything runs.
  EvalArgs a;
  if (int status = parse_args(args, a)) return status;
  std::optional<std::vector<uint8_t>> blob = load_blob(a.file);
  if (!blob) return usage_error(kUsage, "no project is embedded in this build: give --blob FILE");

  // 2. The context: the project's symbols and sync table, the show time and
  //    the variables in the order given.
  ProjectModel model = deserialize(*blob);
  if (std::string why = compile_texts(a.expressions, model.symbols); !why.empty())
    return usage_error(kUsage, why);
  SyncTable table = bake(model.timeline);
  // "TIME" is the show time, as the tick publishes it before the frame
  // program runs; a --float TIME=V after it sets another.
  VariableTable variables;
  variables.set_float("TIME", a.time);
  for (const VariableArg& v : a.variables) {
    if (v.is_int)
      variables.set_int(v.name, v.value);
    else
      variables.set_float(v.name, bits_float(v.value));
  }
  float time = a.time;
  EvalContext context{view_of(model.symbols), &variables, &time, &table};

  // 3. Each expression as an op runs it, on one shared stack.
  ExprStack stack;
  std::string text;
  for (const ExpressionArg& e : a.expressions) {
    const std::vector<uint8_t>& code = e.code;
    prescan(code);
    evaluate(stack, context, code);
    text += describe(pop_value(stack, context.symbols, variables)) + "\n";
  }
  text += "stack " + std::to_string(stack.size()) + "\n";
  out += text;
  return 0;
}

}  // namespace

const ToolCommand kEvalCommand{"eval", kUsage, run_eval, kHelp};

}  // namespace qz::tool
