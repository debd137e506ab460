// The preview's loop: events to transport, watched files to rebuilds, and a
// frame of the current build at the clock's show time.
#include "tools/preview/preview_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "funcs/gl_table.h"
#include "tools/lib/fault_place.h"
#include "tools/lib/gl_program_check.h"
#include "tools/lib/output_file.h"
#include "tools/lib/png_file.h"
#include "tools/lib/process.h"
#include "tools/lib/show_frame.h"
#include "tools/lib/tool_fatal.h"
#include "tools/preview/preview_build.h"
#include "tools/preview/preview_editor.h"
#include "tools/preview/preview_gl.h"
#include "tools/preview/preview_hold.h"
#include "tools/preview/preview_loop.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_overlay.h"
#include "tools/preview/preview_panel.h"
#include "tools/preview/preview_platform.h"
#include "tools/preview/preview_tracks.h"
#include "tools/preview/preview_watch.h"

namespace qz::preview {
namespace {

constexpr uint64_t kWatchPollNs = 100'000'000;    // a save is seen within about 0.2 s
constexpr uint64_t kTitlePeriodNs = 250'000'000;  // the title is rewritten four times a second
constexpr int kIdleWaitMs = 50;                   // paused with nothing new: wait for events
constexpr double kLatestTime = 1e9;               // seconds: a seek's bound where the show has no end
constexpr size_t kErrorLines = 12;                // of an error, the window shows the first
constexpr float kPlainBackground[3] = {0.12f, 0.12f, 0.14f};  // where no build draws

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// One build of the project in the preview: the engine and what its GL
// set-up created.
struct Build {
  std::unique_ptr<FaultPlaces> places;     // where a fault of its op program stops
  std::unique_ptr<OpVm> engine;
  GlObjects objects;
  std::string set_up_fault;                // the init program's fault, placed; empty: none
};

// The file the panel may edit: a project source only.
std::optional<std::string> source_path(const PreviewSource& source) {
  if (source.kind != PreviewSource::Kind::Source) return std::nullopt;
  return source.path;
}

class PreviewSession {
 public:
  PreviewSession(const PreviewOptions& options, CandidateMaker maker)
      : options_(options),
        maker_(std::move(maker)),
        music_(options.music),
        editing_(source_path(maker_.source()), maker_.source().name) {}

  int run();

 private:
  bool rebuild();
  Candidate make_candidate();              // packed, checked and watched
  bool install(Candidate candidate);       // built here, GL-checked, and in place of the old
  void take_events();
  std::unique_ptr<Build> build_candidate(Candidate& candidate);
  bool report_gl_failure(const Build& build, const ProjectNames& names);
  void apply(const PreviewCommand& command);
  EditPlace edit_place() const;            // the current cue and the tracks' values now
  // A key edit of the panel's, which it shows: see SyncEditing::edit.
  void edit(KeyEdit kind, std::optional<double> value = std::nullopt, bool coarse = false);
  int current_cue() const;
  PanelState panel_state();
  void draw_overlay(int width, int height);
  void take_screenshot(int width, int height, double at);
  void seek(double seconds);
  void set_paused(bool paused);
  void mark(LoopKey key);                  // a loop key, at the current time
  double loop_picture();                   // the clock's time, returned at the loop's end
  double end_time() const;
  void draw();
  void draw_frame(int width, int height, double at);
  void wait_for_frame(double at);
  void stop_at(double at, std::string fault);
  void update_title(uint64_t ns);

  PreviewOptions options_;
  CandidateMaker maker_;
  FileWatch watch_;
  PreviewMusic music_;
  PreviewClock clock_;
  LoopMarks loop_;
  double shown_at_ = 0.0;                  // show time of the last frame or seek, for the loop
  std::unique_ptr<PreviewWindow> window_;
  std::unique_ptr<TextOverlay> overlay_;
  // The last frame drawn, shown again while paused on it: the frame program
  // runs only when the time, the build or the window's size changes.
  std::unique_ptr<HeldPicture> held_;
  std::unique_ptr<FrameFence> fence_;      // the end of the last frame's GL work
  double held_at_ = -1.0;                  // its show time
  uint64_t held_build_ = 0;                // and the build that drew it
  std::unique_ptr<Build> current_;
  SyncEditing editing_;                    // the panel's tracks and key edits
  std::string error_;                      // why the last build failed; empty after a good one
  std::vector<std::string> warnings_;      // the current build's warnings; none: no strip
  // The fault that stopped the current build's op program, placed; empty
  // while it runs. Set, the build's frames are not drawn until a seek, play
  // or a new build tries again.
  std::string fault_;
  bool faulted_ = false;
  bool panel_ = false;
  bool screenshot_ = false;                // the next frame goes to a PNG file
  bool running_ = true;
  bool stale_ = true;                      // the window does not show the current frame
  float backdrop_clock_ = 0.0f;
  uint64_t builds_ = 0;                    // good builds so far
  uint64_t last_poll_ns_ = 0;
  uint64_t title_ns_ = 0;                  // when the title was last written
  uint64_t frames_since_title_ = 0;
  double fps_ = 0.0;
};

std::unique_ptr<Build> PreviewSession::build_candidate(Candidate& candidate) {
  auto build = std::make_unique<Build>();
  build->places = std::make_unique<FaultPlaces>(candidate.names);
  // Checked in the child, so this build does not stop the process.
  build->engine = build->places->build(std::move(candidate.blob));
  stop_show_clock(*build->engine);
  // The set-up's objects are this build's from the first call on. It ran in
  // the child at the check's screen size; here a fault of it is this
  // build's failure, not the preview's end.
  record_gl_objects_into(&build->objects);
  std::string fault;
  auto run_init = [](void* engine) { static_cast<OpVm*>(engine)->run_init(); };
  if (!run_until_fatal(run_init, build->engine.get(), fault)) build->set_up_fault = fault;
  return build;
}

// The window's own context held to the driver as the child's was, worded as
// render words it. Only a failure is said here: the uniforms' warnings came
// with the child's messages already.
bool PreviewSession::report_gl_failure(const Build& build, const ProjectNames& names) {
  GlProgramReport report = check_gl_programs(*build.engine, names);
  if (!report.failed()) return false;
  std::fputs(report.errors.c_str(), stderr);
  error_ = report.errors;
  while (!error_.empty() && error_.back() == '\n') error_.pop_back();
  return true;
}

bool PreviewSession::rebuild() { return install(make_candidate()); }

Candidate PreviewSession::make_candidate() {
  Candidate candidate = maker_.make();
  // A failed build may have read only part of its files: the old ones stay
  // watched too, so fixing any of them is seen.
  std::vector<std::string> watched = candidate.inputs;
  if (!candidate.ok) {
    std::set<std::string> all(watched.begin(), watched.end());
    for (const std::string& path : watch_.paths())
      if (all.insert(path).second) watched.push_back(path);
  }
  watch_.watch(std::move(watched));
  editing_.reloaded();
  return candidate;
}

bool PreviewSession::install(Candidate candidate) {
  stale_ = true;
  if (!candidate.ok) {
    error_ = candidate.error.empty() ? "the build failed" : candidate.error;
    if (current_) std::fprintf(stderr, "preview: the build failed; the last good build runs on\n");
    return false;
  }
  std::unique_ptr<Build> build = build_candidate(candidate);
  if (!build->set_up_fault.empty() || report_gl_failure(*build, candidate.names)) {
    if (!build->set_up_fault.empty()) {
      std::fprintf(stderr, "%s\n", build->set_up_fault.c_str());
      error_ = build->set_up_fault;
    }
    // The picture stays the last good build's.
    release_gl_objects(build->objects);
    record_gl_objects_into(current_ ? &current_->objects : nullptr);
    build.reset();
    if (current_) current_->places->make_active();
    if (current_) std::fprintf(stderr, "preview: the build failed; the last good build runs on\n");
    return false;
  }
  // What the old build's frames left in its framebuffers goes on in the new
  // one's where a slot keeps its size and formats (trails survive a reload);
  // then the old build's GL objects go with it.
  if (current_) carry_framebuffers(*current_->engine, *build->engine, resolve_gl);
  if (current_) release_gl_objects(current_->objects);
  current_ = std::move(build);
  current_->places->make_active();
  error_.clear();
  warnings_ = std::move(candidate.warnings);
  // A build that mends a fault plays again.
  if (faulted_) {
    faulted_ = false;
    fault_.clear();
    set_paused(false);
  }
  std::vector<TrackRef> tracks;
  const ProjectModel& project = current_->engine->context.project;
  // The project's own tune, or the show's: rendered again only when it changed.
  music_.use_tune(project.tune);
  for (uint16_t index : tracks_read(project))
    tracks.push_back({symbol_text(project.symbols, index), index});
  editing_.set_tracks(std::move(tracks));
  ++builds_;
  GlObjectCounts counts = gl_object_counts();
  std::fprintf(stderr, "preview: build %llu of %s (GL objects alive: %llu)\n",
               static_cast<unsigned long long>(builds_), maker_.source().name.c_str(),
               static_cast<unsigned long long>(counts.created - counts.deleted));
  // The timeline may have become shorter.
  if (clock_.now(now_ns()) > end_time()) seek(end_time());
  return true;
}

double PreviewSession::end_time() const {
  if (!current_) return std::numeric_limits<double>::infinity();
  const SyncTable& table = current_->engine->context.sync_table;
  double end = show_end_time(table.rows, table.rate);
  // Without a timeline the show has no end; the preview's clock runs on.
  return end > 0.0 ? end : std::numeric_limits<double>::infinity();
}

void PreviewSession::seek(double seconds) {
  // Without a timeline there is no end, and no next cue to go to.
  if (std::isinf(seconds)) return;
  double end = std::min(end_time(), kLatestTime);
  if (!(seconds > 0.0)) seconds = 0.0;
  if (seconds > end) seconds = end;
  // Picture and music from the same output sample.
  uint64_t sample = music_sample_at(seconds, music_.rate());
  music_.seek(sample);
  clock_.set(music_time_of(sample, music_.rate()), now_ns());
  shown_at_ = music_time_of(sample, music_.rate());
  // Another moment may draw: the faulted build is tried there.
  faulted_ = false;
}

void PreviewSession::mark(LoopKey key) {
  uint64_t at = music_sample_at(clock_.now(now_ns()), music_.rate());
  LoopStep step = mark_loop(loop_, key, at, music_.rate());
  std::fprintf(stderr, "%s\n", step.said.c_str());
  // The music returns inside its mixing; the picture's clock in draw.
  if (loop_.end) music_.set_loop(loop_.start, *loop_.end);
  else music_.clear_loop();
  if (step.to_start) seek(music_time_of(loop_.start, music_.rate()));
}

double PreviewSession::loop_picture() {
  uint64_t ns = now_ns();
  double at = clock_.now(ns);
  double looped = looped_time(loop_, shown_at_, at, music_.rate());
  if (looped != at) clock_.set(looped, ns);
  shown_at_ = looped;
  return looped;
}

void PreviewSession::set_paused(bool paused) {
  uint64_t ns = now_ns();
  // Play tries the faulted frame again.
  if (!paused) faulted_ = false;
  if (!paused) {
    // Play resumes from where the picture stands: both from one sample again.
    double at = clock_.now(ns);
    seek(at >= end_time() ? 0.0 : at);
    ns = now_ns();
  }
  clock_.set_paused(paused, ns);
  music_.set_playing(!paused);
}

void PreviewSession::apply(const PreviewCommand& command) {
  double at = clock_.now(now_ns());
  std::span<const float> cues;
  if (current_) cues = current_->engine->context.project.timeline.cues;
  switch (command.action) {
    case PreviewAction::None: break;
    case PreviewAction::TogglePause: set_paused(!clock_.paused()); break;
    case PreviewAction::SeekBy: seek(at + command.seconds); break;
    case PreviewAction::PreviousCue: seek(previous_cue(cues, at)); break;
    case PreviewAction::NextCue: seek(next_cue(cues, at, end_time())); break;
    case PreviewAction::Start: seek(0.0); break;
    case PreviewAction::Reload: rebuild(); break;
    case PreviewAction::Quit: running_ = false; break;
    case PreviewAction::TogglePanel: panel_ = !panel_; break;
    case PreviewAction::SelectTrack:
      panel_ = true;
      editing_.select(command.step);
      break;
    case PreviewAction::NudgeKey: edit(KeyEdit::Nudge, double(command.step), command.coarse); break;
    case PreviewAction::ToggleRamp: edit(KeyEdit::ToggleRamp); break;
    case PreviewAction::AddKey: edit(KeyEdit::Add); break;
    case PreviewAction::DeleteKey: edit(KeyEdit::Delete); break;
    case PreviewAction::TypeValue:
      if (editing_.start_typing()) panel_ = true;
      break;
    case PreviewAction::Undo:
      panel_ = true;
      editing_.undo();
      break;
    case PreviewAction::Screenshot: screenshot_ = true; break;
    case PreviewAction::LoopStart: mark(LoopKey::Start); break;
    case PreviewAction::LoopEnd: mark(LoopKey::End); break;
    case PreviewAction::LoopClear: mark(LoopKey::Clear); break;
  }
}

EditPlace PreviewSession::edit_place() const {
  EditPlace place;
  if (!current_) return place;
  place.built = true;
  place.cue = uint16_t(current_cue());
  const SyncTable& table = current_->engine->context.sync_table;
  float at = float(clock_.now(now_ns()));
  place.value_now = [&table, at](const TrackRef& track) {
    return double(sample_float(table, track.index, at));
  };
  const std::vector<float>& cues = current_->engine->context.project.timeline.cues;
  float start = place.cue < cues.size() ? cues[place.cue] : at;
  place.value_at_cue = [&table, start](const TrackRef& track) {
    return double(sample_float(table, track.index, start));
  };
  return place;
}

void PreviewSession::edit(KeyEdit kind, std::optional<double> value, bool coarse) {
  panel_ = true;
  editing_.edit(kind, edit_place(), value, coarse);
}

int PreviewSession::current_cue() const {
  if (!current_) return 0;
  return cue_index(current_->engine->context.project.timeline.cues, clock_.now(now_ns()));
}

void PreviewSession::take_events() {
  // Paused with the frame on screen, nothing changes until an event or a
  // save: the loop waits instead of drawing the same frame again.
  bool idle = clock_.paused() && !stale_;
  PreviewEvent event;
  if (!(idle ? window_->wait(event, kIdleWaitMs) : window_->poll(event))) return;
  do {
    if (editing_.type(event, edit_place())) {
      stale_ = true;
      continue;
    }
    PreviewCommand command = command_for(event);
    if (command.action != PreviewAction::None || event.kind == PreviewEvent::Kind::Redraw)
      stale_ = true;
    apply(command);
  } while (running_ && window_->poll(event));
}

void PreviewSession::draw() {
  double at = loop_picture();
  // At the end of the timeline the preview holds the last frame, paused.
  if (!clock_.paused() && at >= end_time()) {
    seek(end_time());
    set_paused(true);
    at = clock_.now(now_ns());
  }
  int width = 0, height = 0;
  window_->drawable_size(width, height);
  // Paused on the frame already drawn, the picture holds still: it is shown
  // again, and the frame program (whose feedback would move on) does not run.
  bool held = clock_.paused() && current_ && !faulted_ && at == held_at_ &&
              held_build_ == builds_ && held_->show(width, height);
  if (current_ && !faulted_ && !held) {
    draw_frame(width, height, at);
    if (!faulted_) wait_for_frame(at);
    if (!faulted_) {
      held_->keep(width, height);
      held_at_ = at;
      held_build_ = builds_;
    }
  }
  // A stopped build shows its last good frame under the error; nothing
  // built yet, or no such frame, a plain background, on the window (a
  // stopped frame may have left its own target bound).
  bool last_good = current_ && faulted_ && held_->show(width, height);
  if (!current_ || (faulted_ && !last_good)) {
    gl.glBindFramebuffer(kGlFramebuffer, 0);   // the window's
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(kPlainBackground[0], kPlainBackground[1], kPlainBackground[2], 1.0f);
    gl.glClear(kGlColorBufferBit);
  }
  // The picture as the project draws it, without the preview's text.
  if (screenshot_) take_screenshot(width, height, at);
  draw_overlay(width, height);
  window_->swap();
  stale_ = false;
  ++frames_since_title_;
}

// One frame of the current build at `at`. A fault of its op program stops
// playing, not the preview: the placed message is shown, the time stays,
// and the build, its undo history and the loop stay as they were.
void PreviewSession::draw_frame(int width, int height, double at) {
  struct Frame {
    PreviewSession* session;
    int width, height;
    float at;
  } frame{this, width, height, float(at)};
  auto body = [](void* data) {
    auto* f = static_cast<Frame*>(data);
    draw_frame_at(*f->session->current_->engine, f->width, f->height, f->session->backdrop_clock_,
                  f->at);
  };
  std::string fault;
  if (run_until_fatal(body, &frame, fault)) {
    fault_.clear();
    return;
  }
  stop_at(at, fault);
  stale_ = true;
  std::fprintf(stderr, "%s\npreview: the frame at %.3f s stopped; playing stops until a save, "
               "an edit, a seek or play\n", fault.c_str(), at);
}

// A fault of the frame at `at`: the time goes back to the frame's and stays
// there, and playing stops until a save, an edit, a seek or play.
void PreviewSession::stop_at(double at, std::string fault) {
  seek(at);
  if (!clock_.paused()) set_paused(true);
  fault_ = std::move(fault);
  faulted_ = true;
}

// Waits for the frame's GL work in slices, taking the window's events in
// between: a frame that overruns kMaxFrameSeconds is a fault (playing stops,
// the title says why) instead of a window that freezes, and Escape or a
// close still ends the preview while the driver draws.
void PreviewSession::wait_for_frame(double at) {
  constexpr int kSliceMs = 50;
  fence_->place();
  uint64_t start = now_ns();
  bool overran = false;
  while (!fence_->wait(kSliceMs)) {
    if (!overran && double(now_ns() - start) / 1e9 > kMaxFrameSeconds) {
      overran = true;
      char text[160];
      std::snprintf(text, sizeof text, "the frame at %.3f s took more than %d s, the limit", at,
                    int(kMaxFrameSeconds));
      stop_at(at, text);
      std::fprintf(stderr, "preview: %s; playing stops until a save, an edit, a seek or play\n",
                   text);
      window_->set_title(maker_.source().name + "  |  " + fault_);
    }
    PreviewEvent event;
    while (window_->poll(event)) {
      if (command_for(event).action != PreviewAction::Quit) continue;
      // The driver may draw for minutes yet: the preview ends without it.
      std::fprintf(stderr, "preview: quit while a frame was still drawing\n");
      std::fflush(stderr);
      std::_Exit(0);
    }
  }
}

void PreviewSession::take_screenshot(int width, int height, double at) {
  screenshot_ = false;
  // Beside the source, named with the show time; the embedded project's in
  // the working folder.
  namespace fs = std::filesystem;
  const PreviewSource& source = maker_.source();
  fs::path folder = source.path.empty() ? fs::path() : fs::path(source.path).parent_path();
  std::string stem = source.path.empty() ? "quenzel" : fs::path(source.path).stem().string();
  char time[32];
  std::snprintf(time, sizeof time, "-%.3fs.png", at);
  std::string path = (folder / (stem + time)).string();
  // write_png stops the process on failure; a folder that takes no file (or
  // a link where the picture would go) is only a message here. The probe's
  // temporary file is gone again before the picture is written.
  {
    std::string why;
    OutputFile probe(path, why);
    if (!probe.ok()) return editing_.say(why);
  }
  write_png(path, read_window_pixels(width, height));
  editing_.say("screenshot " + path);
}

PanelState PreviewSession::panel_state() {
  PanelState state;
  state.seconds = clock_.now(now_ns());
  state.fps = fps_;
  state.paused = clock_.paused();
  EditPlace place = edit_place();
  editing_.fill_panel(state, place);
  if (!current_) return state;
  state.built = true;
  state.row = sync_row(state.seconds, current_->engine->context.sync_table.rate);
  state.cue = place.cue;
  return state;
}

void PreviewSession::draw_overlay(int width, int height) {
  std::vector<OverlayBox> boxes;
  if (panel_)
    boxes.push_back({OverlayBox::Place::TopLeft, panel_lines(panel_state()), {0, 0, 0, 190},
                     {255, 255, 255, 255}});
  const std::string& error = error_.empty() ? fault_ : error_;
  if (!error.empty())
    boxes.push_back({OverlayBox::Place::Bottom, error_lines(error, kErrorLines),
                     {150, 20, 20, 225}, {255, 255, 255, 255}});
  // The build's warnings where an error would stand, calmer, while no error
  // needs the place: the picture is drawn, but maybe not as meant.
  if (error.empty() && !warnings_.empty()) {
    std::vector<std::string> shown(warnings_.begin(),
                                   warnings_.begin() + std::min(warnings_.size(), kErrorLines));
    boxes.push_back({OverlayBox::Place::Bottom, std::move(shown), {90, 70, 10, 200},
                     {255, 240, 200, 255}});
  }
  overlay_->draw(width, height, boxes);
}

void PreviewSession::update_title(uint64_t ns) {
  if (ns - title_ns_ < kTitlePeriodNs) return;
  // Paused on a frame, the rate stays the one last measured.
  if (frames_since_title_ > 0) fps_ = double(frames_since_title_) * 1e9 / double(ns - title_ns_);
  frames_since_title_ = 0;
  title_ns_ = ns;
  double at = clock_.now(ns);
  std::string title;
  if (current_) {
    const VmContext& context = current_->engine->context;
    title = preview_title(maker_.source().name, at, sync_row(at, context.sync_table.rate),
                          cue_index(context.project.timeline.cues, at), fps_, clock_.paused());
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "  %.3f s  does not build", at);
    title = maker_.source().name + text;
  }
  // The title names the first error line of the driver's log when there is
  // one (a program's failure comes as a line naming the program, then the
  // log), else the message's first line; either names its file and line.
  const std::string& error = error_.empty() ? fault_ : error_;
  if (!error.empty()) {
    size_t at_error = error.find(": error");
    size_t start = at_error == std::string::npos ? 0 : error.rfind('\n', at_error);
    start = start == std::string::npos || at_error == std::string::npos ? 0 : start + 1;
    title += "  |  " + error.substr(start, error.find('\n', start) - start);
  }
  window_->set_title(title);
}

int PreviewSession::run() {
  // 1. The first candidate. One that does not build still opens the window,
  //    which shows why and waits for a save that mends it.
  Candidate first = make_candidate();
  if (!first.ok)
    std::fprintf(stderr, "preview: %s does not build; waiting for a save that mends it\n",
                 maker_.source().name.c_str());
  // 2. The window and its context (no display is a fatal stop), the GL
  //    table with the recorder on it, the text overlay, and the first build,
  //    whose shaders must compile as well.
  window_ = open_preview_window(maker_.source().name, options_.width, options_.height);
  set_context_resolver(window_->gl_resolver());
  fill_gl_table(resolve_gl);
  install_gl_recorder(resolve_gl);
  overlay_ = std::make_unique<TextOverlay>();
  held_ = std::make_unique<HeldPicture>(resolve_gl);
  fence_ = std::make_unique<FrameFence>(resolve_gl);
  install(std::move(first));
  // 3. Picture and music at the asked moment, then the device.
  seek(options_.at);
  set_paused(options_.paused);
  std::unique_ptr<PreviewAudio> audio = open_preview_audio(music_);
  title_ns_ = last_poll_ns_ = now_ns();
  update_title(title_ns_ + kTitlePeriodNs);
  // 4. The frames: events, saved files, the picture.
  while (running_) {
    take_events();
    uint64_t ns = now_ns();
    if (ns - last_poll_ns_ >= kWatchPollNs) {
      last_poll_ns_ = ns;
      // A save, or the panel's own edit whatever the file's time says.
      bool written = editing_.take_written();
      if (watch_.poll() || written) rebuild();
    }
    if (running_ && (stale_ || !clock_.paused())) draw();
    update_title(now_ns());
  }
  // 5. Sound off first, then the build's objects and the overlay's with the context.
  audio.reset();
  if (current_) release_gl_objects(current_->objects);
  held_.reset();
  fence_.reset();
  overlay_.reset();
  GlObjectCounts counts = gl_object_counts();
  std::fprintf(stderr, "preview: %llu builds; GL objects created %llu, deleted %llu\n",
               static_cast<unsigned long long>(builds_),
               static_cast<unsigned long long>(counts.created),
               static_cast<unsigned long long>(counts.deleted));
  return 0;
}

}  // namespace

int run_preview(const PreviewOptions& options) {
  PreviewSource source;
  if (!classify_source(options.file, source)) fatal("cannot read " + message_name(*options.file));
  std::string tool = own_executable();
  if (tool.empty()) fatal("preview: cannot find quenzel-tool itself to check builds with");
  PreviewSession session(options, CandidateMaker(std::move(source), tool));
  return session.run();
}

}  // namespace qz::preview
