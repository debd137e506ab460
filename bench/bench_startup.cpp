// The show's start-up up to its first frame, step by step in the show's own
// order: the tune render, the engine build from the embedded project, the
// window and GL context, the GL table with the init program, and the first
// frame. Each step benchmark runs the steps before it untimed, as set-up, and
// times only its own (manual time); BM_StartupTotal times one whole start-up
// and reports every step as a counter in milliseconds.
//
// The context is the tools' off-screen one, which needs no display. With
// DISPLAY set, the same steps also run on the show's own SDL window, and the
// first frame there is the show's own frame-loop iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "app/backdrop.h"
#include "app/shell_sdl.h"
#include "app/show_engine_opvm.h"
#include "app/show_loop.h"
#include "audio/audio_output.h"
#include "audio/show_music.h"
#include "bench/bench_report.h"
#include "common/fatal.h"
#include "content/embedded_project.h"
#include "espresso/variable_table.h"
#include "funcs/gl_table.h"
#include "tools/lib/offscreen.h"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the GL has drawn everything asked of it; the table has no
// glFinish, so it is looked up through the current context's resolver.
void finish_gl() {
  using FinishFn = void(QZ_GL_APIENTRY*)();
  auto finish = reinterpret_cast<FinishFn>(resolve_gl("glFinish"));
  if (finish != nullptr) finish();
}

// ---- where a start-up draws -----------------------------------------------------------

enum class ScreenKind : uint8_t { Offscreen, SdlWindow };

class Screen {
 public:
  virtual ~Screen() = default;
  virtual GlContextResolver gl_resolver() = 0;
  // One frame as this screen's program draws it, up to a finished GL.
  virtual void draw_frame(ShowEngine& engine) = 0;
};

// The tools' context: the frame is drawn as `render` draws one, but with the
// engine's own clock running, as in the show.
class OffscreenScreen : public Screen {
 public:
  OffscreenScreen(int width, int height) : context_(OffscreenContext::create(width, height)) {}
  GlContextResolver gl_resolver() override { return context_->gl_resolver(); }
  void draw_frame(ShowEngine& engine) override {
    publish_viewport(engine, float(context_->width()), float(context_->height()));
    clock_ += kBackdropClockStep;
    clear_backdrop(clock_);
    benchmark::DoNotOptimize(engine.tick());
    finish_gl();
  }

 private:
  std::unique_ptr<OffscreenContext> context_;
  float clock_ = 0.0f;                     // backdrop clock, +0.01 per frame as in the show
};

// The show's window: the SDL shell opened as the show opens it, up to a
// current context; a frame is one iteration of the show's frame loop (the
// first still publishes 800x600, as the show's first does).
class SdlScreen : public Screen {
 public:
  SdlScreen() : shell_(open_sdl_shell()) { open_window(app_, *shell_); }
  ~SdlScreen() override { close_show(*shell_); }
  GlContextResolver gl_resolver() override { return shell_->gl_resolver(); }
  void draw_frame(ShowEngine& engine) override {
    benchmark::DoNotOptimize(run_frame(app_, *shell_, engine));
    finish_gl();
  }

 private:
  std::unique_ptr<Shell> shell_;
  AppState app_;
};

std::unique_ptr<Screen> open_screen(ScreenKind kind, int width, int height) {
  if (kind == ScreenKind::SdlWindow) return std::make_unique<SdlScreen>();
  return std::make_unique<OffscreenScreen>(width, height);
}

// ---- one start-up, step by step -------------------------------------------------------

enum class Step : uint8_t { Tune, Build, Window, Init, Frame, NextFrame };

struct StartupPlan {
  Step last = Step::Frame;                 // the start-up stops after this step
  bool tune = true;                        // false: skip the tune; no later step reads it
  ScreenKind screen = ScreenKind::Offscreen;
  int width = 640;                         // off-screen pixels; the window is always 1920x1080
  int height = 360;
};

struct StartupTimes {                      // seconds per step; 0 for steps not run
  double tune = 0.0;
  double build = 0.0;
  double window = 0.0;
  double init = 0.0;
  double frame = 0.0;
  double next_frame = 0.0;                 // after the start-up: the second frame
  double total() const { return tune + build + window + init + frame; }
};

// Runs the plan's steps in the show's order, timing each on its own. What the
// steps made is released after the last one, untimed: the engine before its
// context.
StartupTimes run_startup(const StartupPlan& plan) {
  StartupTimes times;
  audio::ShowMusic music;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<ShowEngine> engine;
  std::span<const uint8_t> project = embedded_project_blob();
  std::vector<uint8_t> blob(project.begin(), project.end());
  Clock::time_point start;
  // 1. The tune: ring, mixer, synthesizer, and the whole tune rendered.
  if (plan.tune) {
    start = Clock::now();
    music = audio::render_show_music();
    times.tune = seconds_since(start);
  }
  if (plan.last == Step::Tune) return times;
  // 2. The engine from its owned copy of the embedded project; no GL yet.
  start = Clock::now();
  engine = build_show_engine(std::move(blob));
  times.build = seconds_since(start);
  if (plan.last == Step::Build) return times;
  // 3. The window, or the off-screen screen, with its current 4.3 core context.
  start = Clock::now();
  screen = open_screen(plan.screen, plan.width, plan.height);
  times.window = seconds_since(start);
  if (plan.last == Step::Window) return times;
  // 4. The GL table through the context's lookup, then the init program.
  start = Clock::now();
  start_engine(screen->gl_resolver(), *engine);
  times.init = seconds_since(start);
  if (plan.last == Step::Init) return times;
  // 5. The first frame: one tick, drawn to the end.
  start = Clock::now();
  screen->draw_frame(*engine);
  times.frame = seconds_since(start);
  if (plan.last == Step::Frame) return times;
  // 6. Beyond the start-up, for comparison: a second frame, whose shaders the
  //    GL has compiled by now.
  start = Clock::now();
  screen->draw_frame(*engine);
  times.next_frame = seconds_since(start);
  return times;
}

double step_time(const StartupTimes& times, Step step) {
  switch (step) {
    case Step::Tune: return times.tune;
    case Step::Build: return times.build;
    case Step::Window: return times.window;
    case Step::Init: return times.init;
    case Step::Frame: return times.frame;
    case Step::NextFrame: return times.next_frame;
  }
  return 0.0;
}

// ---- the benchmarks -------------------------------------------------------------------

// The off-screen size comes from the benchmark's two arguments.
StartupPlan sized(StartupPlan plan, const benchmark::State& state) {
  if (plan.screen == ScreenKind::Offscreen && plan.last >= Step::Window) {
    plan.width = int(state.range(0));
    plan.height = int(state.range(1));
  }
  return plan;
}

// One step of the plan per iteration; only the step itself is timed.
// The allocations counted are those of the whole run, set-up steps included.
void run_step(benchmark::State& state, StartupPlan plan) {
  plan = sized(plan, state);
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) state.SetIterationTime(step_time(run_startup(plan), plan.last));
  allocations.done(state);
}

void BM_TuneRender(benchmark::State& state) { run_step(state, {Step::Tune, true}); }
void BM_EngineBuild(benchmark::State& state) { run_step(state, {Step::Build, false}); }
void BM_Window(benchmark::State& state, ScreenKind screen) {
  run_step(state, {Step::Window, false, screen});
}
void BM_InitProgram(benchmark::State& state, ScreenKind screen) {
  run_step(state, {Step::Init, false, screen});
}
// The first frame, timed, and the second as the counter "next_frame_ms": what
// the first costs beyond a frame of drawing is the GL compiling its shaders.
void BM_FirstFrame(benchmark::State& state, ScreenKind screen) {
  StartupPlan plan = sized({Step::NextFrame, false, screen}, state);
  double next_frames = 0.0;
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    StartupTimes times = run_startup(plan);
    state.SetIterationTime(times.frame);
    next_frames += times.next_frame;
  }
  allocations.done(state);
  state.counters["next_frame_ms"] = next_frames * 1000.0 / double(state.iterations());
}

// One whole start-up per iteration, timed from the tune to the finished
// first frame; every step's milliseconds as counters (per iteration).
void BM_StartupTotal(benchmark::State& state, ScreenKind screen) {
  StartupPlan plan = sized({Step::Frame, true, screen}, state);
  StartupTimes sum;
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    StartupTimes times = run_startup(plan);
    state.SetIterationTime(times.total());
    sum.tune += times.tune;
    sum.build += times.build;
    sum.window += times.window;
    sum.init += times.init;
    sum.frame += times.frame;
  }
  allocations.done(state);
  auto per_iteration_ms = [&](double seconds) {
    return benchmark::Counter(seconds * 1000.0 / double(state.iterations()));
  };
  state.counters["tune_ms"] = per_iteration_ms(sum.tune);
  state.counters["build_ms"] = per_iteration_ms(sum.build);
  state.counters["window_ms"] = per_iteration_ms(sum.window);
  state.counters["init_ms"] = per_iteration_ms(sum.init);
  state.counters["frame_ms"] = per_iteration_ms(sum.frame);
}

// The music thread's start: the main thread's cost is the spawn alone
// (timed); "first_feed_ms" is how long the thread then takes to open the
// device and take its first samples from the tune. The thread plays on for
// the rest of the process, so it starts once: it runs last, after every SDL
// window has been opened and closed, as the show starts it after its shell.
void BM_AudioThreadStart(benchmark::State& state) {
  static bool started = false;
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    if (started) {
      state.SkipWithError("the audio thread starts once per process");
      break;
    }
    started = true;
    audio::ShowMusic music = audio::render_show_music();
    Clock::time_point start = Clock::now();
    audio::start_audio_thread(music.mixer);
    state.SetIterationTime(seconds_since(start));
    // The device's first buffers move the tune's read position.
    for (;;) {
      {
        std::lock_guard hold(music.tune_ring->lock);
        if (music.tune_ring->ring.read_position() != 0) break;
      }
      if (seconds_since(start) > 10.0) {
        state.SkipWithError("the audio thread took no samples within 10 s");
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["first_feed_ms"] = seconds_since(start) * 1000.0;
  }
  allocations.done(state);
}

// Heavy steps: few iterations, manual time in milliseconds. The first frame
// at 1920x1080 on a software rasterizer takes seconds, so it runs once.
void register_benchmarks(bool with_window) {
  auto heavy = [](benchmark::internal::Benchmark* b, int iterations) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    return b;
  };
  const ScreenKind off = ScreenKind::Offscreen;
  const ScreenKind sdl = ScreenKind::SdlWindow;
  heavy(benchmark::RegisterBenchmark("BM_TuneRender", BM_TuneRender), 3);
  heavy(benchmark::RegisterBenchmark("BM_EngineBuild", BM_EngineBuild), 5);
  heavy(benchmark::RegisterBenchmark("BM_Window/offscreen", BM_Window, off), 5)
      ->Args({640, 360})->Args({1920, 1080});
  heavy(benchmark::RegisterBenchmark("BM_InitProgram/offscreen", BM_InitProgram, off), 3)
      ->Args({640, 360})->Args({1920, 1080});
  heavy(benchmark::RegisterBenchmark("BM_FirstFrame/offscreen", BM_FirstFrame, off), 3)
      ->Args({640, 360});
  heavy(benchmark::RegisterBenchmark("BM_FirstFrame/offscreen", BM_FirstFrame, off), 1)
      ->Args({1920, 1080});
  heavy(benchmark::RegisterBenchmark("BM_StartupTotal/offscreen", BM_StartupTotal, off), 1)
      ->Args({640, 360})->Args({1920, 1080});
  if (with_window) {
    heavy(benchmark::RegisterBenchmark("BM_Window/sdl", BM_Window, sdl), 3);
    heavy(benchmark::RegisterBenchmark("BM_InitProgram/sdl", BM_InitProgram, sdl), 1);
    heavy(benchmark::RegisterBenchmark("BM_FirstFrame/sdl", BM_FirstFrame, sdl), 1);
    heavy(benchmark::RegisterBenchmark("BM_StartupTotal/sdl", BM_StartupTotal, sdl), 1);
  }
  heavy(benchmark::RegisterBenchmark("BM_AudioThreadStart", BM_AudioThreadStart), 1);
}

}  // namespace
}  // namespace qz

int main(int argc, char** argv) {
  // No sound card needed: SDL's dummy driver, unless the caller chose one.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The show's own window only where there is a display to put it on.
  const char* display = std::getenv("DISPLAY");
  bool with_window = display != nullptr && display[0] != '\0';
  qz::register_benchmarks(with_window);
  // The heavy steps choose their own iterations: one repetition each, in
  // the registered order (the audio thread starts last).
  qz::bench::time_targets().push_back({"tune and engine build before the window",
                                       "BM_TuneRender+BM_EngineBuild", "", 40.0});
  return qz::bench::run_benchmarks(argc, argv, 1, false);
}
