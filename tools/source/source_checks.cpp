// Whole-source checks. The structure check is the engine's own
// (engine/program_check.h), run on the ops as they will be packed; only its
// finding is worded here, by source line and label name. The warnings read
// the content as the engine will: assets by their first record of an id,
// tracks by symbol index, variables by name.
#include "tools/source/source_checks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/convert.h"
#include "engine/program_check.h"
#include "espresso/expr_codes.h"
#include "espresso/variable_table.h"
#include "tools/source/constant_checks.h"
#include "tools/source/source_lexer.h"

namespace qz::source {
namespace {

// Turns a packed program and its source map into messages that point at source lines: one
// structure fault at most, or a sorted list of warnings. For the fault, the ops are reduced to
// plain records, checked, and the finding is worded with symbol names. For the warnings, one
// search object first decodes the expressions that ops evaluate, then compares what they read with
// the keys, variable writes, files and framebuffers of the content. The results are sorted by
// line, and those the source's quiet lines cover are dropped last. Ops, assets and keys are tied
// to their lines by position, so the content and the map must come from the same source.
constexpr WarningKindInfo kWarningKinds[] = {
#define QZ_WARNING_ROW(kind, name, summary) {WarningKind::kind, name, summary},
    QZ_SOURCE_WARNINGS(QZ_WARNING_ROW)
#undef QZ_WARNING_ROW
};

// ---- the structure check, worded for the source ------------------------

std::vector<OpRecord> op_records(const std::vector<OpCode>& ops) {
  // One record per op in the same order, so an op index in a finding is also an index into
  // content.ops and map.op_lines. An encoding not in the table keeps its place as a Nop; leaving
  // it out would shift the ops after it.
  std::vector<OpRecord> records(ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    const OpEncodingInfo* info = find_op_encoding(ops[i].encoding);
    records[i].kind = uint8_t(info != nullptr ? info->kind : OpKind::Nop);
    records[i].index = ops[i].index;
    records[i].flag = ops[i].flag_byte != 0;
  }
  return records;
}

// A symbol as the source writes it: 'name', or %N past the table.
std::string name_text(const BlobContent& content, uint16_t index) {
  // With 3 symbols, index 2 gives the quoted third name and index 5 gives %5, so a bad index still
  // yields a readable message.
  if (index < content.symbols.size()) return "'" + content.symbols[index] + "'";
  return "%" + std::to_string(index);
}

// Words one finding. It keeps references, so the content and the map must outlive it. A finding
// mixes two kinds of number: op, frame_op and body_label are positions in the op list, while label
// and the entries of cycle are symbol indices.
class FaultWords {
 public:
  FaultWords(const BlobContent& content, const SourceMap& map) : content_(content), map_(map) {}

  int line(size_t op) const { return op < map_.op_lines.size() ? map_.op_lines[op] : 0; }

  std::string body(const ProgramFinding& f) const {
    // No body label means the code before the first label. Otherwise the value is the position of
    // the label op, whose own index field then gives the symbol to print.
    if (!f.body_label) return "the entry block";
    return "label " + label(content_.ops[*f.body_label].index);
  }
  std::string label(uint16_t id) const { return name_text(content_, id); }
  std::string opened(const ProgramFinding& f) const {
    return "the frame that line " + std::to_string(line(f.frame_op)) + " opened";
  }
  std::string op_word(size_t op) const {
    const OpEncodingInfo* info =
        op < content_.ops.size() ? find_op_encoding(content_.ops[op].encoding) : nullptr;
    // The qz:: is needed: inside the class the plain name finds this member, which hides the free
    // function.
    return info != nullptr ? qz::op_word(uint8_t(info->kind)) : "op";
  }

  // Gives the message without file or line, which the caller puts in front. The ops must be the
  // records the finding was made from, since the default case hands them on to the engine's
  // wording.
  std::string what(std::span<const OpRecord> ops, const ProgramFinding& f) const {
    switch (f.kind) {
      case ProgramFaultKind::EndsInsideFrame:
        return "the op program ends inside " + opened(f) + ": a 'leave' is missing";
      case ProgramFaultKind::LabelInsideFrame:
        return "label " + label(content_.ops[f.op].index) + " starts inside " + opened(f);
      case ProgramFaultKind::EnterInsideFrame: return "enter inside " + opened(f);
      case ProgramFaultKind::EnterAfterFrame:
        return "enter after the frame of " + body(f) + " was closed: a body holds one frame";
      case ProgramFaultKind::LeaveOutsideFrame: return "leave outside a frame";
      case ProgramFaultKind::OutsideFrame:
        return op_word(f.op) + " outside a frame: " + body(f) + " has no 'enter' before it";
      case ProgramFaultKind::LabelOpensNoFrame:
        return "label " + label(f.label) + " opens no frame: its body needs 'enter' ... 'leave'";
      case ProgramFaultKind::CallOfEntryLabel: {
        // The raw index is added in brackets only when the label has a name. Symbol 0 called main
        // reads 'main' (%0), while an index past the table is already %N and is not printed twice.
        std::string index = "%" + std::to_string(f.label);
        std::string name = label(f.label);
        return "call of " + (name == index ? index : name + " (" + index + ")") +
               ", the entry routine's own label";
      }
      case ProgramFaultKind::CallOfUndefined:
        return "call of " + label(f.label) + ", which no label defines";
      case ProgramFaultKind::CallCycle: {
        std::string chain;
        // The ids are joined in the order the finding holds them: labels a, b, a print as 'a' >
        // 'b' > 'a'.
        for (uint16_t id : f.cycle) chain += (chain.empty() ? "" : " > ") + label(id);
        return "call of " + label(f.label) + " makes a cycle: " + chain;
      }
      default: {
        // A fault worded by the engine alone: its text without the op number.
        std::string text = describe_program_fault(ops, f);
        // Cuts through the first colon and space only, so "x: y: z" becomes "y: z"; a text without
        // that pair is kept whole.
        size_t colon = text.find(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
      }
    }
  }

 private:
  const BlobContent& content_;
  const SourceMap& map_;
};

// ---- what the expressions read -----------------------------------------

struct Reads {
  std::vector<uint16_t> variables;                 // symbol indices
  std::vector<std::pair<uint16_t, bool>> tracks;   // symbol index, read as an integer
};

// Walks byte code as the token reader does: every code with its operand, an
// unknown byte alone, up to the end code. A call whose two symbols before it
// name "sync" or "syncInt" reads the track the first names.
Reads reads_of(const std::vector<uint8_t>& code, const BlobContent& content) {
  // Repeated reads stay in the lists in code order; the warnings that use them drop repeats
  // themselves.
  Reads reads;
  struct Token {
    uint8_t code;
    uint32_t operand;
  };
  std::vector<Token> tokens;
  for (size_t pos = 0; pos < code.size() && code[pos] != kCodeEnd;) {
    Token t{code[pos++], 0};
    const ExprCodeInfo* info = find_expr_code(t.code);
    size_t bytes = info != nullptr ? info->operand_bytes : 0;
    // An operand cut off by the end of the data stops the walk before it is used, so no half-read
    // index gets into the lists.
    if (pos + bytes > code.size()) break;
    // Operands are stored high byte first: the bytes 0x01 0x02 give 0x0102, which is 258.
    for (size_t i = 0; i < bytes; ++i) t.operand = t.operand << 8 | code[pos++];
    if (t.code == kCodeVariable) reads.variables.push_back(uint16_t(t.operand));
    // Taken before the current token is pushed, so for a call n - 1 is the function's symbol and n
    // - 2 the track's. sync(cam) is coded as symbol cam, symbol sync, call.
    size_t n = tokens.size();
    if (t.code == kCodeCall && n >= 2 && tokens[n - 1].code == kCodeSymbol &&
        tokens[n - 2].code == kCodeSymbol && tokens[n - 1].operand < content.symbols.size()) {
      const std::string& function = content.symbols[tokens[n - 1].operand];
      if (function == "sync" || function == "syncInt")
        reads.tracks.push_back({uint16_t(tokens[n - 2].operand), function == "syncInt"});
    }
    tokens.push_back(t);
  }
  return reads;
}

bool is_png(const std::vector<uint8_t>& data) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test must come first, as the comparison reads 8 bytes whatever the length. Only the
  // signature is looked at, so a damaged image that starts correctly still passes.
  return data.size() >= 8 && std::equal(kSignature, kSignature + 8, data.begin());
}

bool engine_provides(std::string_view name) {
  return name == "TIME" || name == kViewportX || name == kViewportY || name == kViewportW ||
         name == kViewportH;
}

// Holds the state of one search over one content. It keeps references to the content and the map,
// and its result is moved out at the end, so an object serves for a single run.
class WarningSearch {
 public:
  WarningSearch(const BlobContent& content, const SourceMap& map) : c_(content), map_(map) {
    // emplace leaves an id that is already there alone, so with records 2 and 5 sharing an id,
    // record 2 stays.
    for (size_t i = 0; i < c_.assets.size(); ++i)
      if (c_.assets[i].id != 0) first_record_.emplace(c_.assets[i].id, i);  // 0: the placeholder
  }

  std::vector<SourceWarning> run() {
    // Must run before tracks() and variables(), which work from the reads it collects; without it
    // every keyed track would be reported as unread.
    expressions();
    tracks();
    variables();
    files();
    ops();
    timeline();
    for (SourceWarning& w : constant_warnings(c_, map_)) found_.push_back(std::move(w));
    // Stable, so warnings on the same line keep the order of the checks above, with those on
    // constants last.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const SourceWarning& a, const SourceWarning& b) { return a.line < b.line; });
    // found_ is a member, so without the move the return would copy the list.
    return std::move(found_);
  }

 private:
  // The returned reference lets a caller add the symbol or slot that quiet lines are matched
  // against. It holds only until the next warning, because push_back may move the list's storage.
  SourceWarning& warn(int line, WarningKind kind, std::string subject, std::string text) {
    found_.push_back(
        {line, warning_name(kind), std::move(subject), std::move(text), std::nullopt, std::nullopt});
    return found_.back();
  }

  // The record an op's asset id finds, as the engine looks it up.
  std::optional<size_t> record(uint32_t id) const {
    // An id without a record gives no value, and so does 0, which the constructor leaves out.
    auto it = first_record_.find(id);
    return it == first_record_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
  int record_line(size_t r) const { return r < map_.asset_lines.size() ? map_.asset_lines[r] : 0; }
  int op_line(size_t op) const { return op < map_.op_lines.size() ? map_.op_lines[op] : 0; }
  std::string name(uint16_t index) const {
    return index < c_.symbols.size() ? c_.symbols[index] : "%" + std::to_string(index);
  }

  // The expression records the ops evaluate, each read once.
  void expressions() {
    // Holds record positions, not ops: an expression shared by ten ops is decoded once and gives
    // its warnings once. A record that no op evaluates is not decoded, so a track read only there
    // still counts as unread.
    std::set<size_t> seen;
    for (const OpCode& op : c_.ops) {
      std::vector<uint32_t> ids;
      const OpEncodingInfo* info = find_op_encoding(op.encoding);
      OpExprs exprs = info != nullptr ? op_exprs(uint8_t(info->kind)) : OpExprs::None;
      if (evaluates_a(exprs)) ids.push_back(op.asset_a);
      if (evaluates_b(exprs)) ids.push_back(op.asset_b);
      for (uint32_t id : ids) {
        std::optional<size_t> r = record(id);
        if (r && seen.insert(*r).second) reads_.push_back({*r, reads_of(c_.assets[*r].data, c_)});
      }
    }
  }

  void tracks() {
    std::map<uint16_t, int> keyed;  // track -> line of its first key
    auto note = [&](uint16_t track, int line) {
      auto [it, fresh] = keyed.emplace(track, line);
      if (!fresh) it->second = std::min(it->second, line);
    };
    // Key i takes its line from entry i of the line list; at() throws if that list is shorter than
    // the keys.
    for (size_t i = 0; i < c_.timeline.float_keys.size(); ++i)
      note(c_.timeline.float_keys[i].track, map_.float_key_lines.at(i));
    for (size_t i = 0; i < c_.timeline.int_keys.size(); ++i)
      note(c_.timeline.int_keys[i].track, map_.int_key_lines.at(i));
    std::set<uint16_t> read;
    for (const auto& [r, reads] : reads_) {
      // Starts afresh for each record: a track read twice in one expression is told once, but two
      // expressions that read it get a warning each.
      std::set<uint16_t> told;
      for (auto [track, as_int] : reads.tracks) {
        // Has to come before the continue below, or a track that is both keyed and read would miss
        // this set and be reported as unread.
        read.insert(track);
        if (keyed.count(track) || !told.insert(track).second) continue;
        std::string call = std::string(as_int ? "syncInt(" : "sync(") + name(track) + ")";
        warn(record_line(r), WarningKind::UnsetTrack, name(track),
             call + " reads track '" + name(track) + "', which no key sets: it reads 0")
            .symbol = track;
      }
    }
    for (auto [track, line] : keyed) {
      if (read.count(track)) continue;
      warn(line, WarningKind::UnreadTrack, name(track),
           "key on track '" + name(track) + "', which nothing reads: no expression has sync(" +
               name(track) + ") or syncInt(" + name(track) + ")")
          .symbol = track;
    }
  }

  void variables() {
    // Writes are gathered from the whole program first, so a set op that comes after the read
    // still counts. Names are compared rather than indices, so two symbols with the same text are
    // one variable.
    std::set<std::string> written;
    for (const OpCode& op : c_.ops)
      if (op.encoding == kEncSetFloat || op.encoding == kEncSetInt) written.insert(name(op.index));
    for (const auto& [r, reads] : reads_) {
      std::set<std::string> told;
      for (uint16_t v : reads.variables) {
        std::string n = name(v);
        if (written.count(n) || engine_provides(n) || !told.insert(n).second) continue;
        warn(record_line(r), WarningKind::UnwrittenVariable, n,
             "variable '" + n +
                 "' is read, but no set_float or set_int writes it and the engine provides only "
                 "TIME, viewport.x, viewport.y, viewport.w and viewport.h: it reads 0")
            .symbol = v;
      }
    }
  }

  void files() {
    for (size_t i = 0; i < map_.files.size(); ++i) {
      const SourceMap::FileDeclaration& f = map_.files[i];
      // Looks back only at earlier declarations and stops at the first match. When files a, b and
      // c share an id, b and c are each reported against a, and a itself is not.
      for (size_t j = 0; j < i; ++j) {
        const SourceMap::FileDeclaration& first = map_.files[j];
        if (first.id != f.id) continue;
        warn(f.line, WarningKind::DuplicateFileId, f.name,
             "file '" + f.name + "' has the id " + std::to_string(f.id) + " of file '" +
                 first.name + "' (line " + std::to_string(first.line) +
                 "): every op that names either gets the first record of that id");
        break;
      }
    }
  }

  std::string file_of_id(uint32_t id) const {
    // The first declaration wins, as with records. An empty result means no declared file has the
    // id, and the caller then names the asset by its number.
    for (const SourceMap::FileDeclaration& f : map_.files)
      if (f.id == id) return f.name;
    return "";
  }

  void ops() {
    // Collected in a pass of its own, so a framebuffer op placed after the op that uses the slot
    // still counts as making it.
    std::set<uint16_t> made;
    for (const OpCode& op : c_.ops)
      if (op.encoding == kEncFramebuffer) made.insert(op.index);
    for (size_t i = 0; i < c_.ops.size(); ++i) {
      const OpCode& op = c_.ops[i];
      // For these two ops the index is treated as a slot to look up only when the flag byte is 0;
      // with another flag no warning is given.
      bool reads_slot = (op.encoding == kEncBindFramebuffer && op.flag_byte == 0) ||
                        (op.encoding == kEncFramebufferTexture && op.flag_byte == 0);
      if (reads_slot && !made.count(op.index)) {
        std::string slot = std::to_string(op.index);
        std::string word = std::string(op_info(op.encoding)->name) + " ";
        warn(op_line(i), WarningKind::UnmadeFramebuffer, slot,
             word + slot + ": no framebuffer op makes slot " + slot)
            .slot = op.index;
      }
      // A texture whose id finds no record is passed over here, since there is no data to test.
      std::optional<size_t> r = op.encoding == kEncTexture ? record(op.asset_a) : std::nullopt;
      if (r && !is_png(c_.assets[*r].data)) {
        std::string file = file_of_id(op.asset_a);
        std::string what = file.empty() ? "asset " + std::to_string(op.asset_a) : "'" + file + "'";
        warn(op_line(i), WarningKind::NotPng, file.empty() ? std::to_string(op.asset_a) : file,
             "texture " + std::to_string(op.index) + " draws " + what +
                 ", which is not a PNG: it shows no image");
      }
    }
  }

  void timeline() {
    const TimelineContent& t = c_.timeline;
    // Duration i lies between cues i and i + 1, so keys can be compared by time rather than by cue
    // number.
    std::vector<float> cues = cue_times(t);
    for (size_t i = 0; i < t.durations.size(); ++i) {
      if (bits_float(t.durations[i]) == 0.0f && i < map_.duration_lines.size())
        warn(map_.duration_lines[i], WarningKind::ZeroDuration, "",
             "duration " + std::to_string(i) + " is 0: cues " + std::to_string(i) + " and " +
                 std::to_string(i + 1) + " fall at the same time");
    }
    // Each track's keys in the order they are written, floats and integers.
    struct Key {
      int line;
      uint16_t cue;
    };
    std::map<uint16_t, std::vector<Key>> by_track;
    for (size_t i = 0; i < t.float_keys.size(); ++i)
      by_track[t.float_keys[i].track].push_back({map_.float_key_lines.at(i), t.float_keys[i].cue});
    for (size_t i = 0; i < t.int_keys.size(); ++i)
      by_track[t.int_keys[i].track].push_back({map_.int_key_lines.at(i), t.int_keys[i].cue});
    auto time_of = [&](const Key& k) { return k.cue < cues.size() ? cues[k.cue] : 0.0f; };
    for (auto& [track, keys] : by_track) {
      // The lists hold all float keys before the integer ones, so sorting by line restores the
      // written order across both kinds. Keys on the same line keep the order they were added in.
      std::stable_sort(keys.begin(), keys.end(),
                       [](const Key& a, const Key& b) { return a.line < b.line; });
      const Key* latest = nullptr;
      for (const Key& k : keys) {
        // Equal times pass: if duration 3 is 0, a key at cue 4 followed by one at cue 3 gives no
        // warning.
        if (latest != nullptr && time_of(k) < time_of(*latest)) {
          warn(k.line, WarningKind::KeyOrder, name(track),
               "key of '" + name(track) + "' at cue " + std::to_string(k.cue) +
                   " comes after its key at the later cue " + std::to_string(latest->cue) +
                   " (line " + std::to_string(latest->line) + "): keys take the order of time")
              .symbol = track;
          // The late key does not become the new mark. For key times 1, 5, 2, 3 both 2 and 3 are
          // reported against 5; moving the mark to 2 would let 3 through.
          continue;
        }
        latest = &k;
      }
    }
  }

  const BlobContent& c_;
  const SourceMap& map_;
  std::unordered_map<uint32_t, size_t> first_record_;
  std::vector<std::pair<size_t, Reads>> reads_;  // record, what it reads
  std::vector<SourceWarning> found_;
};

// A name of a "quiet" line means what it means in a statement: a slot is a
// number however written ("7", "007", "0x7"), a symbol is also its "%N".
bool names_subject(const std::string& name, const SourceWarning& w) {
  // The exact text is enough for any kind of warning, and it is the only match for those with
  // neither slot nor symbol, such as the file warnings.
  if (name == w.subject) return true;
  if (w.slot) return parse_number(name, 0xFFFF) == w.slot;
  if (w.symbol && name.size() > 1 && name[0] == '%')
    return parse_number(std::string_view(name).substr(1), 0xFFFF) == w.symbol;
  return false;
}

}  // namespace

// A quiet entry holds for the whole source, wherever it stands. One without names silences its
// kind entirely; one with names silences only the warnings whose subject it names.
bool silenced(const SourceWarning& w, const SourceMap& map) {
  for (const SourceMap::Quiet& q : map.quiet) {
    if (q.warning != w.kind) continue;
    if (q.names.empty()) return true;
    for (const std::string& name : q.names)
      if (names_subject(name, w)) return true;
  }
  return false;
}

std::span<const WarningKindInfo> warning_kinds() { return kWarningKinds; }
// Uses the kind's value as an index, so the enumerators must count from 0 in the order of the
// QZ_SOURCE_WARNINGS rows.
const char* warning_name(WarningKind kind) { return kWarningKinds[size_t(kind)].name; }

bool is_warning_name(std::string_view name) {
  for (const WarningKindInfo& w : kWarningKinds)
    if (name == w.name) return true;
  return false;
}

std::string warning_names() {
  std::string out;
  for (const WarningKindInfo& w : kWarningKinds)
    out += (out.empty() ? "" : ", ") + std::string(w.name);
  return out;
}

// Gives one message such as "file:12: leave outside a frame" for the finding the check returns, or
// an empty string when there is none.
std::string program_fault_in_source(const BlobContent& content, const SourceMap& map,
                                    const std::string& file) {
  std::vector<OpRecord> ops = op_records(content.ops);
  std::optional<ProgramFinding> finding = find_program_fault(ops);
  if (!finding) return "";
  FaultWords words(content, map);
  return file + ":" + std::to_string(words.line(finding->op)) + ": " + words.what(ops, *finding);
}

// Quieting comes after the whole search, so a silenced warning has no effect on which others are
// found. The line order from the search is kept.
std::vector<SourceWarning> source_warnings(const BlobContent& content, const SourceMap& map) {
  std::vector<SourceWarning> all = WarningSearch(content, map).run();
  std::vector<SourceWarning> kept;
  for (SourceWarning& w : all)
    if (!silenced(w, map)) kept.push_back(std::move(w));
  return kept;
}

std::string warning_line(const std::string& file, const SourceWarning& warning) {
  // The kind in brackets is the word a quiet line takes to silence this warning.
  return file + ":" + std::to_string(warning.line) + ": warning: " + warning.text + " [" +
         warning.kind + "]";
}

}  // namespace qz::source
