// One frame of the embedded show, off-screen on a 1024 x 1024 screen (the
// size of the scene's own target), at moments of both scenes the show plays,
// beside a reference shader of known work drawn in the same context at the
// same size: a plain 96-step sphere trace of one sphere, without early outs
// or shading. On a software rasterizer the ratio tells how much the scene
// costs whatever else shares the processor. The times are the process's
// CPU time (every rasterizer thread's), which a busy machine stretches far
// less than the wall clock; the wall milliseconds are the counter "wall_ms".
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "bench/bench_report.h"
#include "content/embedded_project.h"
#include "funcs/gl_table.h"
#include "tools/lib/offscreen_show.h"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSize = 1024;


double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times `draw` in process CPU seconds per iteration, wall time as a counter.
template <class Draw>
void time_draws(benchmark::State& state, int draws_per_iteration, Draw draw) {
  qz::bench::AllocationCounter allocations;
  double wall = 0.0;
  for (auto _ : state) {
    double cpu = process_cpu_seconds();
    Clock::time_point start = Clock::now();
    for (int i = 0; i < draws_per_iteration; ++i) draw();
    wall += seconds_since(start);
    state.SetIterationTime((process_cpu_seconds() - cpu) / draws_per_iteration);
  }
  allocations.done(state, draws_per_iteration);
  state.counters["wall_ms"] = wall * 1e3 / double(state.iterations() * draws_per_iteration);
}

// Waits until the GL has drawn everything asked of it; the table has no
// glFinish, so it comes from the context's lookup.
void finish_gl() {
  using FinishFn = void(QZ_GL_APIENTRY*)();
  static auto finish = reinterpret_cast<FinishFn>(resolve_gl("glFinish"));
  if (finish != nullptr) finish();
}

constexpr const char* kReferenceVertex = R"(#version 410 core
layout(location = 0) in vec2 pos;
out vec2 uv;
void main() { uv = pos; gl_Position = vec4(pos, 0.0, 1.0); }
)";

// Every pixel takes all 96 steps: rays that miss walk on past the sphere.
constexpr const char* kReferenceFragment = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 co;
void main() {
  vec3 ro = vec3(0.0, 0.0, -3.0);
  vec3 rd = normalize(vec3(uv, 1.5));
  float t = 0.0;
  for (int i = 0; i < 96; ++i) t += length(ro + rd * t) - 1.0;
  co = vec4(vec3(t * 0.05), 1.0);
}
)";

// The show with its context, and the reference program with a quad of its own.
struct FrameFixture {
  FrameFixture() {
    std::span<const uint8_t> blob = embedded_project_blob();
    show = std::make_unique<OffscreenShow>(std::vector<uint8_t>(blob.begin(), blob.end()), kSize,
                                           kSize);
    GLuint vs = compile(0x8B31, kReferenceVertex);
    GLuint fs = compile(0x8B30, kReferenceFragment);
    reference = gl.glCreateProgram();
    gl.glAttachShader(reference, vs);
    gl.glAttachShader(reference, fs);
    gl.glLinkProgram(reference);
    const float quad[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
    gl.glGenVertexArrays(1, &vertex_array);
    gl.glBindVertexArray(vertex_array);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(0x8892, buffer);
    gl.glBufferData(0x8892, sizeof(quad), quad, 0x88E4);
    // The first draw of each makes the driver compile its shaders.
    draw_reference();
    show->draw(5.0f);
    finish_gl();
  }

  static GLuint compile(GLenum stage, const char* source) {
    GLuint shader = gl.glCreateShader(stage);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    return shader;
  }

  void draw_reference() {
    gl.glBindFramebuffer(0x8D40, 0);
    gl.glViewport(0, 0, kSize, kSize);
    gl.glUseProgram(reference);
    gl.glBindVertexArray(vertex_array);
    gl.glBindBuffer(0x8892, buffer);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 2, 0x1406, 0, 0, nullptr);
    gl.glDrawArrays(5, 0, 4);
    finish_gl();
  }

  std::unique_ptr<OffscreenShow> show;
  GLuint reference = 0;
  GLuint vertex_array = 0;
  GLuint buffer = 0;
};

FrameFixture& fixture() {
  static FrameFixture f;
  return f;
}

// Ten draws per iteration: one is short enough for a scheduler's hiccup.
void BM_ReferenceTrace(benchmark::State& state) {
  FrameFixture& f = fixture();
  time_draws(state, 10, [&] { f.draw_reference(); });
}

// range(0): the show time in tenths of a second.
void BM_ShowFrame(benchmark::State& state) {
  FrameFixture& f = fixture();
  float seconds = float(state.range(0)) / 10.0f;
  time_draws(state, 1, [&] {
    f.show->draw(seconds);
    finish_gl();
  });
}

// The hall (scene 5) and the orrery (scene 4), each from two cameras, with
// the ratio each had before the scene's cost was cut (medians of 5, process
// CPU time); the target is half of it.
struct Moment {
  int tenths;              // show time, tenths of a second
  double ratio_before;     // frame over reference trace
};
constexpr Moment kMoments[] = {{50, 29.0}, {120, 23.0}, {200, 27.1}, {275, 28.6}};

void register_benchmarks() {
  auto heavy = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  };
  heavy(benchmark::RegisterBenchmark("BM_ReferenceTrace", BM_ReferenceTrace));
  for (auto [tenths, before] : kMoments) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_ShowFrame", BM_ShowFrame);
    b->Arg(tenths);
    heavy(b);
  }
}

}  // namespace
}  // namespace qz

int main(int argc, char** argv) {
  qz::register_benchmarks();
  for (auto [tenths, before] : qz::kMoments) {
    std::string name = "BM_ShowFrame/" + std::to_string(tenths);
    std::string moment = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    qz::bench::time_targets().push_back({"one frame at " + moment + " over the reference trace",
                                         name, "BM_ReferenceTrace", before / 2.0});
    qz::bench::counter_targets().push_back(
        {"allocations of the frame at " + moment, name, "allocs_per_item", 0});
  }
  return qz::bench::run_benchmarks(argc, argv);
}
