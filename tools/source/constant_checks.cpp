// What a source fixes before the show runs, read as the engine reads it: an
// op's asset is the first record of its id, an expression is walked on the
// kinds of its values (tools/source/expression_kinds.h), a slot is one of
// the engine's 100 resource entries. What would stop or crash the show is
// an error; what would only draw wrong is a warning.
#include "tools/source/constant_checks.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/budgets.h"
#include "common/convert.h"
#include "espresso/expr_codes.h"
#include "espresso/variable_table.h"
#include "tools/source/expression_kinds.h"
#include "tools/source/expression_text.h"

namespace qz::source {
namespace {

// The engine's resource storage: slots 0 to 99.
constexpr uint64_t kSlots = 100;

// Texture units every GL 4.3 driver has (its least
// GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS); a bind past them is a GL error that
// the show never sees.
constexpr int64_t kTextureUnits = 96;

// Framebuffer attachment codes (0 ends the list).
constexpr uint8_t kRgb16f = 1, kRgba16f = 2, kNoStorage = 3;

OpKind kind_of(const OpCode& op) {
  const OpEncodingInfo* info = find_op_encoding(op.encoding);
  return info != nullptr ? info->kind : OpKind::Nop;
}

// The asset ids of an op that the engine evaluates as expressions.
std::vector<uint32_t> evaluated_ids(const OpCode& op) {
  std::vector<uint32_t> ids;
  OpExprs exprs = op_exprs(uint8_t(kind_of(op)));
  if (evaluates_a(exprs)) ids.push_back(op.asset_a);
  if (evaluates_b(exprs)) ids.push_back(op.asset_b);
  return ids;
}

bool uses_slot(OpKind kind) { return index_is_slot(op_shape(uint8_t(kind))); }

bool engine_provides(std::string_view name) {
  return name == "TIME" || name == kViewportX || name == kViewportY || name == kViewportW ||
         name == kViewportH;
}

// Attachments: the codes before the first 0, at most four.
size_t attachment_count(const OpCode& op) {
  size_t n = 0;
  while (n < 4 && op.formats[n] != 0) ++n;
  return n;
}

uint64_t texel_bytes(uint8_t code) { return code == kRgba16f ? 8 : code == kRgb16f ? 6 : 0; }

// The init program as it runs once, from the entry block along its calls
// (each body walked at its first call, the later of two labels of one
// name): the step at which each variable is first written and each
// framebuffer op first reached, and those ops in the order they are.
struct InitWalk {
  std::map<std::string, uint64_t> written_at;  // variable -> step of its first write
  std::map<size_t, uint64_t> reached_at;       // framebuffer op -> step
  std::vector<size_t> framebuffers;            // framebuffer ops in the order reached

  InitWalk(const BlobContent& c, std::function<std::string(uint16_t)> name)
      : c_(c), name_(std::move(name)) {
    for (size_t i = 0; i < c_.ops.size(); ++i)
      if (kind_of(c_.ops[i]) == OpKind::Label) body_[c_.ops[i].index] = i + 1;
    walk(0, 0);
  }

 private:
  void walk(size_t from, uint32_t depth) {
    for (size_t i = from; i < c_.ops.size(); ++i) {
      const OpCode& op = c_.ops[i];
      OpKind k = kind_of(op);
      if (k == OpKind::Label) return;
      ++step_;
      if (k == OpKind::SetFloat || k == OpKind::SetInt) written_at.emplace(name_(op.index), step_);
      if (k == OpKind::Framebuffer && reached_at.emplace(i, step_).second)
        framebuffers.push_back(i);
      auto body = k == OpKind::Call ? body_.find(op.index) : body_.end();
      if (body != body_.end() && depth < kMaxCallDepth && walked_.insert(op.index).second)
        walk(body->second, depth + 1);
    }
  }

  const BlobContent& c_;
  std::function<std::string(uint16_t)> name_;
  std::map<uint16_t, size_t> body_;  // label -> first op of its body
  std::set<uint16_t> walked_;        // labels entered
  uint64_t step_ = 0;                // ops passed
};

// Everything the checks read, gathered once: records by id, lines, names
// and what each expression record computes.
class ProjectView {
 public:
  ProjectView(const BlobContent& content, const SourceMap& map) : c(content), m(map) {
    for (size_t i = 0; i < c.assets.size(); ++i)
      if (c.assets[i].id != 0) first_record_.emplace(c.assets[i].id, i);  // 0: the placeholder
    for (const OpCode& op : c.ops) {
      OpKind k = kind_of(op);
      if (k == OpKind::SetFloat) written_[name(op.index)] |= 1;
      if (k == OpKind::SetInt) written_[name(op.index)] |= 2;
    }
    init_ = std::make_unique<InitWalk>(c, [this](uint16_t i) { return name(i); });
    VariableKind kind = [this](uint16_t symbol) { return variable_kind(symbol); };
    for (const OpCode& op : c.ops)
      for (uint32_t id : evaluated_ids(op)) {
        std::optional<size_t> r = record(id);
        if (r && !facts_.count(*r))
          facts_.emplace(*r, expression_facts(c.assets[*r].data, c.symbols, kind));
      }
  }

  const BlobContent& c;
  const SourceMap& m;

  std::optional<size_t> record(uint32_t id) const {
    auto it = first_record_.find(id);
    return it == first_record_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
  int record_line(size_t r) const { return r < m.asset_lines.size() ? m.asset_lines[r] : 0; }
  int op_line(size_t op) const { return op < m.op_lines.size() ? m.op_lines[op] : 0; }
  std::string name(uint16_t index) const {
    return index < c.symbols.size() ? c.symbols[index] : "%" + std::to_string(index);
  }

  // What an op's expression operand computes; an id without a record reads
  // the placeholder, which computes nothing.
  KnownValue value_of(uint32_t id) const {
    std::optional<size_t> r = record(id);
    auto it = r ? facts_.find(*r) : facts_.end();
    return it == facts_.end() ? KnownValue{} : it->second.result;
  }
  const std::map<size_t, ExpressionFacts>& facts() const { return facts_; }

  // The expression of a record as the maker wrote it, quoted, or "the
  // expression" when its bytes have no text.
  std::string expression_text(size_t r) const {
    std::optional<std::string> text = decompile_expression(c.assets[r].data, c.symbols);
    return text ? "'" + *text + "'" : "the expression";
  }
  std::string operand_text(uint32_t id) const {
    std::optional<size_t> r = record(id);
    return r ? expression_text(*r) : "'@" + std::to_string(id) + "'";
  }

  // The variables an expression record reads, by name.
  std::vector<std::string> variables_read(size_t r) const {
    std::vector<std::string> names;
    const std::vector<uint8_t>& code = c.assets[r].data;
    for (size_t pos = 0; pos < code.size() && code[pos] != kCodeEnd;) {
      uint8_t byte = code[pos++];
      const ExprCodeInfo* info = find_expr_code(byte);
      size_t bytes = info != nullptr ? info->operand_bytes : 0;
      if (pos + bytes > code.size()) break;
      uint32_t operand = 0;
      for (size_t i = 0; i < bytes; ++i) operand = operand << 8 | code[pos++];
      if (byte == kCodeVariable) names.push_back(name(uint16_t(operand)));
    }
    return names;
  }
  bool written(const std::string& variable) const { return written_.count(variable) != 0; }
  const InitWalk& init() const { return *init_; }

  // What the engine charges a framebuffer of constant sides to the GL
  // storage budget (its pixels, or the least charge of its objects), with
  // the sides it keeps; nothing for sides a constant does not give.
  struct Charge {
    uint64_t width = 0, height = 0, bytes = 0;
  };
  std::optional<Charge> charge(const OpCode& op) const {
    KnownValue w = value_of(op.asset_a), h = value_of(op.asset_b);
    if (!w.constant() || !h.constant()) return std::nullopt;
    Charge c;
    c.width = uint16_t(trunc_to_i32(known_as_float(w)));
    c.height = uint16_t(trunc_to_i32(known_as_float(h)));
    size_t count = attachment_count(op);
    for (size_t a = 0; a < count; ++a) c.bytes += c.width * c.height * texel_bytes(op.formats[a]);
    c.bytes = std::max<uint64_t>(c.bytes, (1 + count) * kMinGlObjectBytes);
    return c;
  }

 private:
  // A variable is the kind its set ops write; one that nothing writes (and
  // every variable the engine provides) reads as a float.
  ValueKind variable_kind(uint16_t symbol) const {
    auto it = written_.find(name(symbol));
    if (it == written_.end() || it->second == 1) return ValueKind::Float;
    return it->second == 2 ? ValueKind::Int : ValueKind::Unknown;
  }

  std::unordered_map<uint32_t, size_t> first_record_;
  std::map<std::string, int> written_;  // bit 0: set_float, bit 1: set_int
  std::map<size_t, ExpressionFacts> facts_;
  std::unique_ptr<InitWalk> init_;
};

std::string slot_text(uint16_t slot) { return std::to_string(slot); }

// ---- errors: what would stop the show --------------------------------

struct Fault {
  int line = 0;
  std::string text;
};

class FaultSearch {
 public:
  explicit FaultSearch(const ProjectView& view) : v_(view) {}

  std::optional<Fault> run() {
    slots();
    attachments();
    divisors();
    track_divisors();
    budgets();
    return first_;
  }

 private:
  void fault(int line, std::string text) {
    if (!first_ || line < first_->line) first_ = Fault{line, std::move(text)};
  }

  void slots() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      const OpInfo* info = op_info(op.encoding);
      if (info == nullptr || !uses_slot(kind_of(op)) || op.index < kSlots) continue;
      fault(v_.op_line(i), std::string(info->name) + " " + slot_text(op.index) + ": slot " +
                               slot_text(op.index) + " does not exist: slots are 0 to " +
                               std::to_string(kSlots - 1));
    }
  }

  // The attachment a framebuffer_texture binds, when a constant gives it:
  // outside 0 to 3 the show stops in its first frame.
  void attachments() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::FramebufferTexture || op.flag_byte != 0) continue;
      KnownValue a = v_.value_of(op.asset_a);
      if (!a.constant()) continue;
      float f = known_as_float(a);
      if (f > -1.0f && f < 4.0f) continue;
      char number[32];
      std::snprintf(number, sizeof number, "%.9g", double(f));
      fault(v_.op_line(i), "framebuffer_texture " + slot_text(op.index) + ": attachment " + number +
                               " does not exist: a framebuffer has attachments 0 to 3, "
                               "and the show would stop");
    }
  }

  void divisors() {
    for (const auto& [r, facts] : v_.facts()) {
      if (!facts.zero_divisor) continue;
      bool divide = *facts.zero_divisor == kCodeDivide;
      fault(v_.record_line(r),
            v_.expression_text(r) +
                (divide ? " divides an integer by 0" : " takes the remainder of an integer by 0") +
                ": the show would stop");
    }
  }

  // Where a track first reads 0 through syncInt, as the baked table holds
  // it: before its first key (from 0 s), and from a key whose value reads 0
  // (an int 0, or a float that truncates to 0) to the next. A ramp that
  // passes 0 between two keys is not judged: a frame may step over it.
  struct ZeroRead {
    float time = 0.0f;    // seconds: from when, or the first key's time
    int line = 0;         // the key; 0 when the track has none
    bool before = false;  // from 0 s to the key at `line`
  };
  std::optional<ZeroRead> first_zero(uint16_t track) const {
    struct Key {
      float time;
      int line;
      bool zero;
    };
    const TimelineContent& t = v_.c.timeline;
    std::vector<float> cues = cue_times(t);
    std::vector<Key> keys;
    auto time_of = [&](uint16_t cue) { return cue < cues.size() ? cues[cue] : 0.0f; };
    for (size_t i = 0; i < t.float_keys.size() && i < v_.m.float_key_lines.size(); ++i)
      if (t.float_keys[i].track == track)
        keys.push_back({time_of(t.float_keys[i].cue), v_.m.float_key_lines[i],
                        trunc_low32(bits_float(t.float_keys[i].bits)) == 0});
    for (size_t i = 0; i < t.int_keys.size() && i < v_.m.int_key_lines.size(); ++i)
      if (t.int_keys[i].track == track)
        keys.push_back(
            {time_of(t.int_keys[i].cue), v_.m.int_key_lines[i], t.int_keys[i].value == 0});
    if (keys.empty()) return ZeroRead{};
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.time < b.time; });
    auto row = [](float time) { return std::floor(time * 120.0f); };
    if (row(keys.front().time) > 0) return ZeroRead{keys.front().time, keys.front().line, true};
    for (size_t k = 0; k < keys.size(); ++k) {
      // Of the keys in one row, the last stands.
      if (k + 1 < keys.size() && row(keys[k + 1].time) == row(keys[k].time)) continue;
      if (keys[k].zero) return ZeroRead{keys[k].time, keys[k].line, false};
    }
    return std::nullopt;
  }

  void track_divisors() {
    for (const auto& [r, facts] : v_.facts()) {
      if (!facts.track_divisor) continue;
      const TrackDivisor& d = *facts.track_divisor;
      std::optional<ZeroRead> zero = first_zero(d.track);
      if (!zero) continue;
      std::string name = "'" + v_.name(d.track) + "'";
      char time[32];
      std::snprintf(time, sizeof time, "%.9g", double(zero->time));
      std::string when =
          zero->line == 0 ? ", which no key sets: it reads 0 and the show would stop at once"
          : zero->before
              ? ", which reads 0 before its first key at " + std::string(time) + " s (line " +
                    std::to_string(zero->line) + "): the show would stop at once"
              : ", which reads 0 from " + std::string(time) + " s (the key at line " +
                    std::to_string(zero->line) + "): the show would stop there";
      fault(v_.record_line(r), v_.expression_text(r) +
                                   (d.code == kCodeDivide ? " divides an integer by track "
                                                          : " takes the remainder by track ") +
                                   name + when);
    }
  }

  // Framebuffers of constant sides against the GL storage budget: one
  // alone, or those the init program makes, in the order it makes them
  // (each once: a body called again makes its framebuffers again, and
  // programs and images take their share too, so the show may stop sooner).
  void budgets() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      std::optional<ProjectView::Charge> c =
          kind_of(op) == OpKind::Framebuffer ? v_.charge(op) : std::nullopt;
      if (!c || c->bytes <= kMaxGlBytes) continue;
      fault(v_.op_line(i),
            framebuffer_text(op, *c) + ", more than the limit of " + std::to_string(kMaxGlBytes));
    }
    uint64_t total = 0;
    for (size_t i : v_.init().framebuffers) {
      std::optional<ProjectView::Charge> c = v_.charge(v_.c.ops[i]);
      if (!c || c->bytes > kMaxGlBytes) continue;
      total += c->bytes;
      if (total <= kMaxGlBytes) continue;
      fault(v_.op_line(i), framebuffer_text(v_.c.ops[i], *c) +
                               ", and with the framebuffers made "
                               "before it the init program needs " +
                               std::to_string(total) + ", more than the limit of " +
                               std::to_string(kMaxGlBytes));
      return;
    }
  }

  std::string framebuffer_text(const OpCode& op, const ProjectView::Charge& c) const {
    return "framebuffer " + slot_text(op.index) + " of " + std::to_string(c.width) + " x " +
           std::to_string(c.height) + " needs " + std::to_string(c.bytes) + " bytes of GL storage";
  }

  const ProjectView& v_;
  std::optional<Fault> first_;
};

// ---- warnings: what would draw wrong -------------------------------------

// What a maker writes instead, for an operator on kinds it has no result for.
std::string kind_hint(const KindClash& k) {
  bool floats = k.left == ValueKind::Float && k.right == ValueKind::Float;
  switch (k.code) {
    case kCodeSubtract:
      return " (there is no float subtraction: add a negative float, TIME + -1.0)";
    case kCodeRemainder:
      return " (% takes two ints)";
    case kCodeShiftLeft:
    case kCodeShiftRight:
      return " (a shift counts by an int)";
    case kCodeAnd:
      return " (& takes an int on the right)";
    case kCodeOr:
      return floats ? " (| takes an int on one side)" : "";
    default:
      return " (write both sides as one kind: 2.0 for a float, 2 for an int)";
  }
}

class ConstantWarnings {
 public:
  explicit ConstantWarnings(const ProjectView& view) : v_(view) {}

  std::vector<SourceWarning> run() {
    kinds();
    units();
    attachments();
    formats();
    sizes();
    labels();
    slots();
    own_targets();
    shadowed_files();
    keys();
    return std::move(found_);
  }

 private:
  SourceWarning& warn(int line, WarningKind kind, std::string subject, std::string text) {
    found_.push_back({line, warning_name(kind), std::move(subject), std::move(text), std::nullopt,
                      std::nullopt});
    return found_.back();
  }
  void warn_slot(int line, WarningKind kind, uint16_t slot, std::string text) {
    warn(line, kind, slot_text(slot), std::move(text)).slot = slot;
  }
  void warn_symbol(int line, WarningKind kind, uint16_t symbol, std::string text) {
    warn(line, kind, v_.name(symbol), std::move(text)).symbol = symbol;
  }

  void kinds() {
    for (const auto& [r, facts] : v_.facts()) {
      if (!facts.clash) continue;
      const KindClash& k = *facts.clash;
      std::string op(operator_text(k.code));
      warn(v_.record_line(r), WarningKind::MixedKinds, op,
           "'" + op + "' of " + std::string(kind_text(k.left)) + " and " +
               std::string(kind_text(k.right)) + " gives no value, in " + v_.expression_text(r) +
               ": the op reads 0" + kind_hint(k));
    }
  }

  void units() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::FramebufferTexture || op.flag_byte != 0) continue;
      KnownValue u = v_.value_of(op.asset_b);
      if (!u.constant()) continue;
      int64_t unit = trunc_to_i64(known_as_float(u));
      if (unit >= 0 && unit < kTextureUnits) continue;
      warn_slot(v_.op_line(i), WarningKind::TextureUnit, op.index,
                "framebuffer_texture " + slot_text(op.index) + " binds texture unit " +
                    std::to_string(unit) + ", past the units 0 to " +
                    std::to_string(kTextureUnits - 1) +
                    " that every GL 4.3 driver has: the bind fails and nothing is read");
    }
  }

  // An attachment within 0 to 3 that the slot's framebuffer does not have:
  // its texture name is 0, so the bind leaves the unit empty.
  void attachments() {
    std::map<uint16_t, size_t> most;  // slot -> the framebuffer op with most attachments
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::Framebuffer) continue;
      auto [it, fresh] = most.emplace(op.index, i);
      if (!fresh && attachment_count(op) > attachment_count(v_.c.ops[it->second])) it->second = i;
    }
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::FramebufferTexture || op.flag_byte != 0) continue;
      KnownValue a = v_.value_of(op.asset_a);
      auto maker = most.find(op.index);
      if (!a.constant() || maker == most.end()) continue;
      float f = known_as_float(a);
      size_t count = attachment_count(v_.c.ops[maker->second]);
      if (!(f > -1.0f && f < 4.0f) || size_t(trunc_to_i64(f)) < count) continue;
      warn_slot(v_.op_line(i), WarningKind::MissingAttachment, op.index,
                "framebuffer_texture " + slot_text(op.index) + ": attachment " +
                    std::to_string(trunc_to_i64(f)) + " of slot " + slot_text(op.index) +
                    ", whose framebuffer (line " + std::to_string(v_.op_line(maker->second)) +
                    ") has " + std::to_string(count) +
                    (count == 1 ? " attachment" : " attachments") +
                    ": the unit is left empty and reads black");
    }
  }

  void formats() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::Framebuffer) continue;
      for (size_t a = 0; a < attachment_count(op); ++a) {
        uint8_t code = op.formats[a];
        if (code == kRgb16f || code == kRgba16f) continue;
        std::string what = code == kNoStorage ? "format code 3, a texture without storage"
                                              : "format code " + std::to_string(code) +
                                                    ", which is no format (1 and 2 are)";
        warn_slot(v_.op_line(i), WarningKind::FramebufferFormat, op.index,
                  "framebuffer " + slot_text(op.index) + ": attachment " + std::to_string(a) +
                      " has " + what + ": the framebuffer is incomplete and draws nothing");
        break;
      }
    }
  }

  // A side as the init program makes it: truncated to whole pixels, its low
  // 16 bits kept; a variable that nothing has written yet reads 0 there.
  void sizes() {
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::Framebuffer) continue;
      side(i, op, op.asset_a, "width");
      side(i, op, op.asset_b, "height");
    }
  }

  void side(size_t i, const OpCode& op, uint32_t id, const char* which) {
    std::string text = v_.operand_text(id);
    std::string head = "framebuffer " + slot_text(op.index) + ": the " + which + " " + text;
    KnownValue value = v_.value_of(id);
    if (value.constant()) {
      int32_t pixels = trunc_to_i32(known_as_float(value));
      uint16_t kept = uint16_t(pixels);
      if (pixels >= 1 && pixels <= 65535) return;
      std::string what = kept == 0
                             ? " gives no pixels: the framebuffer draws nothing"
                             : " keeps only its low 16 bits: " + std::to_string(kept) + " pixels";
      warn_slot(v_.op_line(i), WarningKind::FramebufferSize, op.index, head + what);
      return;
    }
    std::optional<size_t> r = v_.record(id);
    const InitWalk& init = v_.init();
    auto reached = init.reached_at.find(i);
    if (!r || reached == init.reached_at.end()) return;  // an op the init program never reaches
    for (const std::string& variable : v_.variables_read(*r)) {
      auto first_write = init.written_at.find(variable);
      if (first_write != init.written_at.end() && first_write->second < reached->second) continue;
      std::string why = engine_provides(variable) ? "the engine writes it before each frame"
                        : v_.written(variable)    ? "it is written only after this op"
                                                  : "nothing writes it";
      std::string quoted = "'" + variable + "'";
      warn_slot(v_.op_line(i), WarningKind::FramebufferSize, op.index,
                head + (text == quoted ? " is 0" : " reads " + quoted + ", which is 0") +
                    " when the init program makes the framebuffer (" + why +
                    "): a framebuffer keeps the size it was made with");
      return;
    }
  }

  void labels() {
    std::map<uint16_t, size_t> first;
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      if (kind_of(op) != OpKind::Label) continue;
      auto [it, fresh] = first.emplace(op.index, i);
      if (fresh) continue;
      warn_symbol(v_.op_line(i), WarningKind::DuplicateLabel, op.index,
                  "label '" + v_.name(op.index) + "' is defined again (line " +
                      std::to_string(v_.op_line(it->second)) +
                      " has the first): every call runs this later one");
    }
  }

  // The ops that make a slot's resource: the later one in the list decides
  // its kind, and the other finds the wrong kind and does nothing. A second
  // texture op of the same image is how a later pass binds it again.
  void slots() {
    std::map<uint16_t, size_t> maker;
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      OpKind k = kind_of(op);
      if (k != OpKind::Framebuffer && k != OpKind::Texture) continue;
      auto [it, fresh] = maker.emplace(op.index, i);
      if (fresh) continue;
      const OpCode& other = v_.c.ops[it->second];
      bool same_kind = kind_of(other) == k;
      if (same_kind && k == OpKind::Texture && other.asset_a == op.asset_a &&
          (other.flag_byte == 1) == (op.flag_byte == 1))
        continue;
      std::string slot = slot_text(op.index);
      std::string line = std::to_string(v_.op_line(it->second));
      std::string text;
      if (same_kind && k == OpKind::Framebuffer)
        text = "framebuffer " + slot + " makes slot " + slot + " again (line " + line +
               " makes it first): the later replaces the earlier; bind_framebuffer " + slot +
               " binds it again";
      else if (same_kind)
        text = "texture " + slot + " makes slot " + slot + " again with another image (line " +
               line + " makes it first): every texture op of the slot binds the later image";
      else
        text = std::string(k == OpKind::Framebuffer ? "framebuffer " : "texture ") + slot +
               " takes slot " + slot + ", which line " + line + " gives a " +
               (k == OpKind::Framebuffer ? "texture" : "framebuffer") +
               ": one slot holds one resource, and the ops of the other kind do nothing";
      warn_slot(v_.op_line(i), WarningKind::SlotReuse, op.index, text);
    }
  }

  // Each draw: the target that the ops before it in its body bind, and the
  // framebuffer textures bound since the last draw. A call between them
  // may bind anything, so it ends what is known.
  void own_targets() {
    std::optional<uint16_t> target;
    std::optional<size_t> target_op;
    std::vector<size_t> reads;
    for (size_t i = 0; i < v_.c.ops.size(); ++i) {
      const OpCode& op = v_.c.ops[i];
      switch (kind_of(op)) {
        case OpKind::Label:
        case OpKind::Call:
          target.reset(), reads.clear();
          break;
        case OpKind::Framebuffer:
          target = op.index, target_op = i;
          break;
        case OpKind::BindFramebuffer:
          if (op.flag_byte != 0)
            target.reset();
          else
            target = op.index, target_op = i;
          break;
        case OpKind::FramebufferTexture:
          if (op.flag_byte == 0) reads.push_back(i);
          break;
        case OpKind::Quad:
          for (size_t t : reads) {
            if (!target || v_.c.ops[t].index != *target) continue;
            warn_slot(v_.op_line(t), WarningKind::OwnTarget, *target,
                      "framebuffer_texture " + slot_text(*target) + " samples slot " +
                          slot_text(*target) + " while the quad at line " +
                          std::to_string(v_.op_line(i)) + " draws into it (line " +
                          std::to_string(v_.op_line(*target_op)) +
                          " binds it): what it reads is undefined; draw into another "
                          "framebuffer and read that in the next pass");
          }
          reads.clear();
          break;
        default:
          break;
      }
    }
  }

  // Records with one id: the first is what every op naming the id gets, so
  // a file's record and an expression's, whose id is its entry in the list,
  // shadow each other.
  void shadowed_files() {
    const std::vector<int>& origin = v_.m.asset_files;
    auto file_of = [&](size_t r) { return r < origin.size() ? origin[r] : -1; };
    for (size_t r = 0; r < v_.c.assets.size(); ++r) {
      uint32_t id = v_.c.assets[r].id;
      std::optional<size_t> first = v_.record(id);
      if (!first || *first == r || (file_of(r) < 0) == (file_of(*first) < 0)) continue;
      size_t file = size_t(std::max(file_of(r), file_of(*first)));
      if (file >= v_.m.files.size()) continue;
      const SourceMap::FileDeclaration& f = v_.m.files[file];
      size_t other = file_of(r) >= 0 ? *first : r;
      bool entry = id == other + 1;  // the id a record without one takes
      std::string what = entry ? "expression" : "record";
      std::string head = "file '" + f.name + "' (line " + std::to_string(f.line) + ") has the id " +
                         std::to_string(id);
      std::string fix = entry ? " (give the file an id clear of the small numbers)" : "";
      std::string text =
          file_of(r) >= 0
              ? head + ", which the " + what + " at line " + std::to_string(v_.record_line(other)) +
                    (entry ? " takes as its entry in the asset list" : " has too") +
                    ": this op gets that " + what + ", not the file" + fix
              : head +
                    (entry ? ", the entry in the asset list that this expression takes as its id"
                           : ", the id of this record too") +
                    ": this op gets the file, not the " + what + fix;
      warn(v_.record_line(r), WarningKind::ShadowedFile, f.name, text);
    }
  }

  // Each track's keys in line order: a second key at one cue, a key that is
  // not finite, and keys of both kinds.
  void keys() {
    const TimelineContent& t = v_.c.timeline;
    struct Key {
      int line;
      uint16_t cue;
      bool is_int;
      uint32_t bits;
    };
    std::map<uint16_t, std::vector<Key>> by_track;
    for (size_t i = 0; i < t.float_keys.size() && i < v_.m.float_key_lines.size(); ++i) {
      const FloatKeyRecord& k = t.float_keys[i];
      by_track[k.track].push_back({v_.m.float_key_lines[i], k.cue, false, k.bits});
    }
    for (size_t i = 0; i < t.int_keys.size() && i < v_.m.int_key_lines.size(); ++i) {
      const IntKeyRecord& k = t.int_keys[i];
      by_track[k.track].push_back({v_.m.int_key_lines[i], k.cue, true, k.value});
    }
    for (auto& [track, keys] : by_track) {
      std::stable_sort(keys.begin(), keys.end(),
                       [](const Key& a, const Key& b) { return a.line < b.line; });
      std::string name = "'" + v_.name(track) + "'";
      std::map<uint16_t, int> at_cue;
      for (const Key& k : keys) {
        std::string cue = std::to_string(k.cue);
        auto [it, fresh] = at_cue.emplace(k.cue, k.line);
        if (!fresh)
          warn_symbol(k.line, WarningKind::DuplicateKey, track,
                      "a second key of " + name + " at cue " + cue + " (line " +
                          std::to_string(it->second) + " has the first): it replaces that one");
        float f = bits_float(k.bits);
        if (!k.is_int && !std::isfinite(f))
          warn_symbol(k.line, WarningKind::NonFiniteKey, track,
                      "key of " + name + " at cue " + cue + " is " +
                          (std::isnan(f) ? "nan"
                           : f > 0       ? "inf"
                                         : "-inf") +
                          ": the track reads it until its next key");
        const Key& first = keys.front();
        if (k.is_int != first.is_int)
          warn_symbol(k.line, WarningKind::MixedTrack, track,
                      std::string(k.is_int ? "int" : "float") + " key on " + name +
                          ", whose key at line " + std::to_string(first.line) + " is " +
                          (first.is_int ? "an int" : "a float") +
                          ": an int key holds and a ramp into it holds too; give one track "
                          "keys of one kind");
      }
    }
  }

  const ProjectView& v_;
  std::vector<SourceWarning> found_;
};

}  // namespace

std::vector<SourceWarning> constant_warnings(const BlobContent& content, const SourceMap& map) {
  ProjectView view(content, map);
  return ConstantWarnings(view).run();
}

std::string constant_fault_in_source(const BlobContent& content, const SourceMap& map,
                                     const std::string& file) {
  ProjectView view(content, map);
  std::optional<Fault> fault = FaultSearch(view).run();
  return fault ? file + ":" + std::to_string(fault->line) + ": " + fault->text : "";
}

}  // namespace qz::source
