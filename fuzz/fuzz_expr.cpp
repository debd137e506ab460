// Target: the expression evaluator. The input is one expression's byte
// code, evaluated three times on one shared stack (as ops share it) against
// symbols, variables and a baked track like the show's, each evaluation
// followed by one pop.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "espresso/variable_table.h"
#include "espresso/espresso.h"
#include "fuzz/fuzz_support.h"
#include "project/project_model.h"
#include "project/sync_table.h"

namespace {

struct World {
  qz::SymbolTable symbols;
  qz::SyncTable table;
  qz::VariableTable variables;
  float time = 1.5f;

  World() {
    // Symbols 0 to 5: two tracks, the two functions, a variable and a
    // name that is not valid UTF-8.
    const std::string names[] = {"camMix", "TIME", "sync", "syncInt", "count", "\xC3\x28"};
    symbols.text.clear();
    for (const std::string& n : names) {
      symbols.offsets.push_back(uint32_t(symbols.text.size()));
      symbols.text.insert(symbols.text.end(), n.begin(), n.end());
      symbols.text.push_back(0);
    }
    symbols.text.push_back(0);  // the guard
    qz::Timeline timeline;
    timeline.insert(0, 0.0f, qz::TimelineKey{qz::KeyKind::Float, true, 0});
    timeline.insert(0, 3.0f, qz::TimelineKey{qz::KeyKind::Float, false, 0x3F800000});
    table = qz::bake(timeline);
    variables.set_float("TIME", time);
    variables.set_int("count", 41);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::span<const uint8_t> code(data, size);
  qz::EvalContext context{qz::view_of(world.symbols), &world.variables, &world.time, &world.table};
  qz::ExprStack stack;
  qz::fuzz::until_fatal([&] {
    qz::prescan(code);
    for (int i = 0; i < 3; ++i) {
      qz::evaluate(stack, context, code);
      qz::ExprValue v = qz::pop_value(stack, context.symbols, world.variables);
      volatile float f = qz::value_as_float(v);
      volatile uint32_t n = qz::value_as_int(v);
      (void)f;
      (void)n;
    }
  });
  return 0;
}
