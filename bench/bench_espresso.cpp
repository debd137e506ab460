// evaluate + pop_value for the project's three expression shapes (a literal,
// a variable reference, a sync call), beside a baseline that only reads the
// same bytes. Counters: ns per evaluation and heap allocations per
// evaluation (which should be 0); the ratios to the baseline follow the table.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "common/alloc_count.h"
#include "espresso/espresso.h"
#include "espresso/variable_table.h"
#include "project/blob_reader.h"
#include "project/sync_table.h"
#include "project/tests/blob_builder.h"

namespace {

using namespace qz;
using namespace qz::test;

// A context like the show's: symbol 7 "TIME", 11 "sceneSelector", 12
// "sync"; the viewport variables before "TIME", as the shell sets them.
struct ShowContext {
  ShowContext() {
    std::vector<std::string> names(20, "unused");
    names[7] = "TIME";
    names[11] = "sceneSelector";
    names[12] = "sync";
    model = deserialize(project_blob({
        symbols_section(names),
        timeline_section(
            {3.0f, 4.0f, 5.0f},
            {{0, 11, 5.0f, false}, {1, 11, 4.0f, true}, {2, 11, 1.0f, false}, {3, 11, 5.0f, false}},
            {}),
    }));
    table = bake(model.timeline);
    for (std::string_view v : {kViewportX, kViewportY, kViewportW, kViewportH}) {
      variables.set_int(v, 0);
    }
    variables.set_float("TIME", 4.25f);
    context = EvalContext{view_of(model.symbols), &variables, &time, &table};
    stack.reserve(16);  // the engine's stack has grown long before the show
  }
  ProjectModel model;
  SyncTable table;
  VariableTable variables;
  float time = 4.25f;
  EvalContext context;
  ExprStack stack;
};

const Bytes kLiteral = hex("02 3F 80 00 00 FF");
const Bytes kVariable = hex("04 00 07 FF");
const Bytes kSync = hex("03 00 0B 03 00 0C FD FF");

void report(benchmark::State& state, uint64_t allocations_before) {
  uint64_t allocations = allocation_count() - allocations_before;  // before the counters allocate
  double evaluations = double(state.iterations());
  // kIsRate | kInvert gives seconds per evaluation; scale to nanoseconds.
  state.counters["ns_per_eval"] =
      benchmark::Counter(evaluations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  state.counters["allocs_per_item"] = double(allocations) / (evaluations > 0 ? evaluations : 1);
}

// The baseline: the same bytes read one by one through the reader.
void read_bytes_only(benchmark::State& state, const Bytes& code) {
  uint64_t before = allocation_count();
  for (auto _ : state) {
    BlobReader reader(code);
    uint32_t sum = 0;
    while (reader.position() < reader.size()) sum += reader.read_u8();
    benchmark::DoNotOptimize(sum);
  }
  report(state, before);
}

void evaluate_and_pop(benchmark::State& state, const Bytes& code) {
  static ShowContext show;
  uint64_t before = allocation_count();
  for (auto _ : state) {
    evaluate(show.stack, show.context, code);
    ExprValue v = pop_value(show.stack, show.context.symbols, show.variables);
    benchmark::DoNotOptimize(v);
  }
  report(state, before);
}

BENCHMARK_CAPTURE(read_bytes_only, literal, kLiteral);
BENCHMARK_CAPTURE(evaluate_and_pop, literal, kLiteral);
BENCHMARK_CAPTURE(read_bytes_only, variable, kVariable);
BENCHMARK_CAPTURE(evaluate_and_pop, variable, kVariable);
BENCHMARK_CAPTURE(read_bytes_only, sync, kSync);
BENCHMARK_CAPTURE(evaluate_and_pop, sync, kSync);

}  // namespace

int main(int argc, char** argv) {
  for (const char* shape : {"literal", "variable", "sync"}) {
    std::string evaluated = std::string("evaluate_and_pop/") + shape;
    qz::bench::time_targets().push_back({std::string("evaluate+pop (") + shape +
                                             ") over reading its bytes",
                                         evaluated, std::string("read_bytes_only/") + shape, 0});
    qz::bench::counter_targets().push_back({std::string("evaluate+pop (") + shape +
                                                ") allocations per evaluation",
                                            evaluated, "allocs_per_item", 0});
  }
  return qz::bench::run_benchmarks(argc, argv);
}
