// quenzel-tool profile: where a frame's GPU time goes. The frame program
// runs off-screen as `render` runs it; a GL timer query (GL_TIME_ELAPSED)
// runs from every op that draws or binds a render target to the next such
// op, so each op's time covers its own GL work and the state changes up to
// the next one, and the rows add up to the frame. The table lists each op
// with its position in the op stream, the subroutines it was called
// through, its kind, the median GPU milliseconds over N frames and its
// share of the frame.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "funcs/gl_table.h"
#include "project/project_model.h"
#include "tools/lib/offscreen_show.h"
#include "tools/lib/screen_size.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage =
    "profile [FILE] [--time T] [--size WxH] [--frames N] [--warm SECONDS]";
constexpr const char* kHelp =
    "GPU time of every draw and target bind of one frame (GL timer queries), as\n"
    "the median of N frames.\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  --time T       show time of the frame, seconds (default 5)\n"
    "  --size WxH     screen size in pixels, 1 to 16384 each (default 1920x1080)\n"
    "  --frames N     timed frames, 1 to 1000 (default 5)\n"
    "  --warm SECONDS first the frames of the SECONDS before T at 60 fps, as render\n"
    "                 --warm draws them; 0 to 3600 (default 0)\n";
constexpr int kMaxFrames = 1000;
constexpr int kWarmFps = 60;               // the warm-up's rate, render's default
constexpr size_t kMaxDepth = 64;           // subroutine calls within calls
constexpr size_t kMaxTimedOps = 100'000;   // timed ops in one frame


struct ProfileOptions {
  std::optional<std::string> file;         // absent: the embedded project
  float time = 5.0f;                       // show time in seconds
  int width = 1920;                        // screen pixels
  int height = 1080;
  int frames = 5;                          // timed frames; the table shows medians
  double warm = 0.0;                       // seconds of untimed frames before T
};

std::string parse(const Args& args, ProfileOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value =
        arg == "--time" || arg == "--size" || arg == "--frames" || arg == "--warm";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (arg == "--time") {
      if (!parse_float(args[++i], options.time) || !(options.time == options.time))
        return "--time wants seconds, not '" + args[i] + "'";
    } else if (arg == "--size") {
      if (!parse_screen_size(args[++i], options.width, options.height))
        return "--size wants WxH (1 to 16384 each), not '" + args[i] + "'";
    } else if (arg == "--warm") {
      if (!parse_warm(args[++i], options.warm))
        return "--warm wants seconds from 0 to 3600, not '" + args[i] + "'";
    } else if (arg == "--frames") {
      const std::string& v = args[++i];
      size_t used = 0;
      int n = 0;
      try {
        n = std::stoi(v, &used);
      } catch (...) {
        used = 0;
      }
      if (used != v.size() || n < 1 || n > kMaxFrames)
        return "--frames wants 1 to " + std::to_string(kMaxFrames) + ", not '" + v + "'";
      options.frames = n;
    } else if (std::string why = take_file(arg, options.file); !why.empty()) {
      return why;
    }
  }
  return "";
}

// ---- which ops run, in the order the frame program runs them -----------------------

struct TimedOp {
  size_t position;                         // index in the op stream
  std::string path;                        // "Grid_00/00 > RenderWithBloom > Blur"
  const char* kind;                        // "draw" or "bind"
};

const char* timed_kind(uint8_t kind) {
  switch (OpKind(kind)) {
    case OpKind::Quad: return "draw";
    case OpKind::Framebuffer: return "bind";       // binds its framebuffer every frame
    case OpKind::BindFramebuffer: return "bind";
    default: return nullptr;
  }
}

// Follows the program as the compiled code does: a call enters its label's
// subroutine (the last definition of the label wins), a leave returns, and
// a label met on the way is fallen through.
class Schedule {
 public:
  explicit Schedule(const ProjectModel& model) : model_(model) {
    for (size_t i = 0; i < model.ops.size(); ++i) {
      if (OpKind(model.ops[i].kind) == OpKind::Label) labels_[model.ops[i].index] = i;
    }
    walk(0, "", 0);
  }
  const std::vector<TimedOp>& ops() const { return ops_; }

 private:
  void walk(size_t from, const std::string& path, size_t depth) {
    for (size_t i = from; i < model_.ops.size(); ++i) {
      const OpRecord& op = model_.ops[i];
      if (OpKind(op.kind) == OpKind::Leave) return;
      if (OpKind(op.kind) == OpKind::Call) {
        auto label = labels_.find(op.index);
        if (label == labels_.end()) continue;
        if (depth >= kMaxDepth) fatal("profile: subroutine calls nest deeper than 64");
        std::string name = symbol_text(model_.symbols, op.index);
        walk(label->second + 1, path.empty() ? name : path + " > " + name, depth + 1);
      } else if (const char* kind = timed_kind(op.kind)) {
        if (ops_.size() >= kMaxTimedOps) fatal("profile: more than 100000 timed ops in one frame");
        ops_.push_back({i, path.empty() ? "(entry)" : path, kind});
      }
    }
  }

  const ProjectModel& model_;
  std::map<uint16_t, size_t> labels_;      // label id -> position of its label op
  std::vector<TimedOp> ops_;
};

// ---- the timer queries ----------------------------------------------------------------

struct QueryCalls {
  void(QZ_GL_APIENTRY* gen)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* begin)(GLenum, GLuint) = nullptr;
  void(QZ_GL_APIENTRY* end)(GLenum) = nullptr;
  void(QZ_GL_APIENTRY* result)(GLuint, GLenum, uint64_t*) = nullptr;
  void(QZ_GL_APIENTRY* finish)() = nullptr;
};

template <class F>
void look_up(F& slot, const char* name) {
  slot = reinterpret_cast<F>(resolve_gl(name));
  if (slot == nullptr) fatal(std::string("profile: the GL has no ") + name);
}

// One frame's queries: each timed GL call closes the running query and
// opens the next one.
class FrameTimer {
 public:
  FrameTimer() {
    look_up(calls_.gen, "glGenQueries");
    look_up(calls_.begin, "glBeginQuery");
    look_up(calls_.end, "glEndQuery");
    look_up(calls_.result, "glGetQueryObjectui64v");
    look_up(calls_.finish, "glFinish");
  }

  void start_frame() { used_ = 0; }
  void mark() {
    if (used_ > 0) calls_.end(kGlTimeElapsed);
    if (used_ == queries_.size()) {
      queries_.push_back(0);
      calls_.gen(1, &queries_.back());
    }
    calls_.begin(kGlTimeElapsed, queries_[used_++]);
  }
  // Milliseconds of each query of the frame, in order.
  std::vector<double> end_frame() {
    if (used_ > 0) calls_.end(kGlTimeElapsed);
    calls_.finish();
    std::vector<double> ms(used_);
    for (size_t i = 0; i < used_; ++i) {
      uint64_t ns = 0;
      calls_.result(queries_[i], kGlQueryResult, &ns);
      ms[i] = double(ns) / 1e6;
    }
    return ms;
  }
  void finish() { calls_.finish(); }

 private:
  QueryCalls calls_;
  std::vector<GLuint> queries_;
  size_t used_ = 0;
};

// The timed GL calls, wrapped in the process-wide table for the profile.
FrameTimer* g_timer = nullptr;
decltype(GlTable::glDrawArrays) g_draw_arrays = nullptr;
decltype(GlTable::glBindFramebuffer) g_bind_framebuffer = nullptr;

void QZ_GL_APIENTRY timed_draw_arrays(GLenum mode, GLint first, GLsizei count) {
  g_timer->mark();
  g_draw_arrays(mode, first, count);
}
void QZ_GL_APIENTRY timed_bind_framebuffer(GLenum target, GLuint framebuffer) {
  g_timer->mark();
  g_bind_framebuffer(target, framebuffer);
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string format_row(const char* format, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

int run_profile(const Args& args, std::string& out) {
  ProfileOptions options;
  std::string why = parse(args, options);
  if (!why.empty()) return usage_error(kUsage, why);
  std::optional<LoadedProject> project = load_project(options.file);
  if (!project) return usage_error(kUsage, "this build has no embedded project: give FILE");

  ProjectModel model = deserialize(project->blob);
  Schedule schedule(model);
  OffscreenShow show(std::move(project->blob), options.width, options.height, project->names);
  check_gl_or_stop(show.engine(), project->names);
  FrameTimer timer;
  // One frame first, untimed: the driver compiles its shaders on first use.
  show.warm_up(options.time, options.warm, kWarmFps);
  show.draw(options.time);
  timer.finish();

  g_timer = &timer;
  g_draw_arrays = gl.glDrawArrays;
  g_bind_framebuffer = gl.glBindFramebuffer;
  gl.glDrawArrays = timed_draw_arrays;
  gl.glBindFramebuffer = timed_bind_framebuffer;
  std::vector<std::vector<double>> per_op;  // [timed call][frame]
  for (int frame = 0; frame < options.frames; ++frame) {
    timer.start_frame();
    show.draw(options.time);
    std::vector<double> ms = timer.end_frame();
    if (per_op.size() < ms.size()) per_op.resize(ms.size());
    for (size_t i = 0; i < ms.size(); ++i) per_op[i].push_back(ms[i]);
  }
  gl.glDrawArrays = g_draw_arrays;
  gl.glBindFramebuffer = g_bind_framebuffer;
  g_timer = nullptr;

  std::vector<double> medians;
  double total = 0.0;
  for (const std::vector<double>& frames : per_op) {
    medians.push_back(median_of(frames));
    total += medians.back();
  }
  const std::vector<TimedOp>& ops = schedule.ops();
  // A source's line of each timed op, in a column of its own.
  const std::vector<int>& lines = project->names.op_lines;
  bool with_lines = !lines.empty();
  auto line_of = [&](size_t i) -> std::string {
    if (!with_lines) return "";
    bool known = i < ops.size() && ops[i].position < lines.size();
    return "  " + std::string(known ? "" : "    ") +
           (known ? format_row("%5d", lines[ops[i].position]) : std::string("?"));
  };
  int path_width = 24;
  for (const TimedOp& op : ops) path_width = std::max(path_width, int(op.path.size()));
  out += format_row("frame at %s s, %d x %d, GPU time per op (GL_TIME_ELAPSED), median of %d frames\n",
                    format_float(options.time).c_str(), options.width, options.height,
                    options.frames);
  out += format_row("%5s%s  %-*s  %-4s %10s %7s\n", "op", with_lines ? "   line" : "", path_width,
                    "path", "kind", "GPU ms", "share");
  for (size_t i = 0; i < medians.size(); ++i) {
    double share = total > 0.0 ? medians[i] / total * 100.0 : 0.0;
    bool known = i < ops.size();
    std::string position = known ? std::to_string(ops[i].position) : "?";
    out += format_row("%5s%s  %-*s  %-4s %10.3f %6.1f%%\n", position.c_str(), line_of(i).c_str(),
                      path_width,
                      known ? ops[i].path.c_str() : "(not in the op stream)",
                      known ? ops[i].kind : "?", medians[i], share);
  }
  out += format_row("%5s%s  %-*s  %-4s %10.3f %6.1f%%\n", "", with_lines ? "       " : "",
                    path_width, "frame", "", total, 100.0);
  if (medians.size() != ops.size()) {
    out += format_row("note: %zu timed GL calls for %zu timed ops in the op stream\n",
                      medians.size(), ops.size());
  }
  return 0;
}

}  // namespace

const ToolCommand kProfileCommand{"profile", kUsage, run_profile, kHelp};

}  // namespace qz::tool
