// The places of fatal stops: a recording registry around the system's
// plug-ins, and the lookup of a return address in the code it noted.
#include "tools/lib/fault_place.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "funcs/func_registry.h"
#include "funcs/resource_storage.h"
#include "project/op_encoding.h"
#include "tools/source/sampled_tracks.h"

namespace qz {

// A plug-in as the registry holds it, noting where each op it compiles
// starts and ends in its program.
class PlaceRecorder final : public OpFunc {
 public:
  PlaceRecorder(std::unique_ptr<OpFunc> inner, FaultPlaces* places)
      : inner_(std::move(inner)), places_(places) {}
  void release() override { inner_->release(); }
  Claim check(const OpRecord& op) const override { return inner_->check(op); }
  bool init_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) override {
    return compile(0, jit, ctx, [&] { return inner_->init_compile(jit, ctx, op, params); });
  }
  bool frame_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) override {
    return compile(1, jit, ctx, [&] { return inner_->frame_compile(jit, ctx, op, params); });
  }
  const char* name() const override { return inner_->name(); }

 private:
  template <class F>
  bool compile(int pass, JitMem& jit, VmContext& ctx, F inner) {
    if (places_->claimed_.empty() && places_->heads_.empty()) places_->name_ops(ctx);
    places_->pass_ = pass;
    uint64_t start = jit.code().len;
    bool handled = inner();
    if (handled) places_->spans_[pass].push_back({start, jit.code().len});
    return handled;
  }

  std::unique_ptr<OpFunc> inner_;
  FaultPlaces* places_;
};

namespace {

std::atomic<const FaultPlaces*> g_active{nullptr};

constexpr size_t kMaxStackDepth = 128;     // return addresses looked at

// "uniform_float 'blue'", "framebuffer_texture 3", "quad".
std::string op_head(const ProjectModel& project, size_t index) {
  const OpRecord& op = project.ops[index];
  std::string head = op_word(op.kind);
  OpShape shape = op_shape(op.kind);
  if (names_symbol(shape))
    head += " '" + std::string(symbol_text(project.symbols, op.index)) + "'";
  else if (index_is_slot(shape))
    head += " " + std::to_string(op.index);
  return head;
}

std::string tracks_text(const std::set<std::string>& tracks) {
  if (tracks.empty()) return "";
  std::string text = tracks.size() == 1 ? ", track " : ", tracks ";
  bool first = true;
  for (const std::string& track : tracks) {
    text += (first ? "'" : ", '") + track + "'";
    first = false;
  }
  return text;
}

}  // namespace

FaultPlaces::FaultPlaces(ProjectNames names) : names_(std::move(names)) {}

FaultPlaces::~FaultPlaces() {
  const FaultPlaces* self = this;
  g_active.compare_exchange_strong(self, nullptr);
}

void FaultPlaces::name_ops(const VmContext& ctx) {
  const ProjectModel& project = ctx.project;
  for (const ClaimedOp& claim : ctx.claims) {
    size_t i = claim.op_index;
    claimed_.push_back(i);
    wheres_.push_back(source::op_place(names_, i));
    heads_.push_back(op_head(project, i));
    std::set<uint16_t> sampled;
    const OpRecord& op = project.ops[i];
    if (evaluates_a(op_exprs(op.kind)))
      source::add_sampled_tracks(project, ctx.assets.find(op.asset_a), sampled);
    if (evaluates_b(op_exprs(op.kind)))
      source::add_sampled_tracks(project, ctx.assets.find(op.asset_b), sampled);
    std::set<std::string> tracks;   // by name, as the message lists them
    for (uint16_t track : sampled) tracks.insert(std::string(symbol_text(project.symbols, track)));
    tracks_.push_back(tracks_text(tracks));
  }
}

std::unique_ptr<OpVm> FaultPlaces::build(std::vector<uint8_t> blob) {
  builder_ = std::this_thread::get_id();
  // The unwinder's first walk loads its library, which allocates: done here,
  // so that a walk inside a fatal stop of a full heap needs nothing more.
  void* warm_up[4];
  stack_return_addresses(warm_up, 4);
  make_active();
  OpFuncRegistry registry;
  for (std::unique_ptr<OpFunc>& f : make_registry())
    registry.push_back(std::make_unique<PlaceRecorder>(std::move(f), this));
  std::unique_ptr<OpVm> engine =
      OpVm::build(std::move(blob), std::move(registry), share_new<ResourceStorage>());
  pass_ = -1;
  engine_ = engine.get();
  return engine;
}

void FaultPlaces::make_active() { g_active.store(this); }

std::optional<size_t> FaultPlaces::op_at(const void* pc) const {
  if (engine_ == nullptr) return std::nullopt;
  const MemBlock* blocks[2] = {&engine_->init_jit.code(), &engine_->frame_jit.code()};
  auto address = reinterpret_cast<uintptr_t>(pc);
  for (int pass = 0; pass < 2; ++pass) {
    auto base = reinterpret_cast<uintptr_t>(blocks[pass]->base);
    if (blocks[pass]->base == nullptr || address <= base || address > base + blocks[pass]->len)
      continue;
    // A return address follows its call: the byte before it is the call's.
    uint64_t offset = address - base - 1;
    const std::vector<Span>& spans = spans_[pass];
    for (size_t claim = 0; claim < spans.size() && claim < claimed_.size(); ++claim)
      if (offset >= spans[claim].start && offset < spans[claim].end) return claimed_[claim];
  }
  return std::nullopt;
}

std::optional<size_t> FaultPlaces::running_claim() const {
  if (std::this_thread::get_id() != builder_) return std::nullopt;
  // The build: the op after those the pass has compiled.
  if (pass_ >= 0) {
    size_t claim = spans_[pass_].size();
    if (claim < claimed_.size()) return claim;
    return std::nullopt;
  }
  // Compiled code: the innermost return address inside it.
  void* pcs[kMaxStackDepth];
  size_t count = stack_return_addresses(pcs, kMaxStackDepth);
  for (size_t i = 0; i < count; ++i) {
    std::optional<size_t> op = op_at(pcs[i]);
    if (!op) continue;
    for (size_t claim = 0; claim < claimed_.size(); ++claim)
      if (claimed_[claim] == *op) return claim;
  }
  return std::nullopt;
}

void FaultPlaces::write_place(MessageText& line) const {
  std::optional<size_t> claim = running_claim();
  if (!claim) return;
  line.add(wheres_[*claim]).add(": ").add(heads_[*claim]);
  // Tracks are sampled when compiled code runs, never while it is compiled.
  if (pass_ < 0 && !tracks_[*claim].empty()) {
    line.add(tracks_[*claim]);
    // The time the tracks were sampled at: the one the last tick published.
    char at[48];
    float time = engine_ != nullptr ? engine_->context.time : 0.0f;
    std::snprintf(at, sizeof at, " at %.9g s", double(time));
    line.add(at);
  }
  line.add(": ");
}

void FaultPlaces::write_warning_place(MessageText& line) const {
  std::optional<size_t> claim = running_claim();
  if (!claim) return;
  line.add(wheres_[*claim]).add(": warning: ").add(heads_[*claim]).add(": ");
}

void write_fault_warning_place(MessageText& line) {
  if (const FaultPlaces* places = g_active.load()) places->write_warning_place(line);
}

void write_fault_place(MessageText& line) {
  if (const FaultPlaces* places = g_active.load()) places->write_place(line);
}

}  // namespace qz
