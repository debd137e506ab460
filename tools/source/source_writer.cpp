// Blob content to project source. Asset records are written where the op
// program reaches them: an op's operand shows the record it uses in place
// (a file name, an expression, bytes(...)) when that record comes next in
// the list; records no op takes in order stand alone as asset statements, so
// the record order is kept exactly.
#include "tools/source/source_writer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "common/budgets.h"
#include "common/fatal.h"
#include "tools/source/expression_text.h"
#include "tools/source/packed_text.h"
#include "tools/source/source_lexer.h"
#include "tools/source/tune_statement.h"

namespace qz::source {
namespace {

// How an operand's record is best shown.
enum class Hint { VertexShader, FragmentShader, Image, Expression, Standalone };

constexpr size_t kInlineBytesLimit = 64;  // larger records go into files

// The LF text a packed text came from.
std::vector<uint8_t> unpacked_text(const std::vector<uint8_t>& data) {
  std::string text = plain_text({reinterpret_cast<const char*>(data.data()), data.size()});
  return {text.begin(), text.end()};
}

bool is_png(const std::vector<uint8_t>& data) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.size() >= 8 && std::equal(kSignature, kSignature + 8, data.begin());
}

std::string hex_text(const std::vector<uint8_t>& data) {
  static const char* kDigits = "0123456789abcdef";
  std::string out = "bytes(";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ' ';
    out += kDigits[data[i] >> 4], out += kDigits[data[i] & 15];
  }
  return out + ")";
}

class Writer {
 public:
  explicit Writer(const BlobContent& content) : c_(content) {
    for (const Section& s : c_.layout)
      if (s.kind == SectionKind::Symbols) names_ = &c_.symbols;
    if (names_)
      for (size_t i = names_->size(); i-- > 0;) first_index_[(*names_)[i]] = i;
    for (size_t i = 0; i < c_.assets.size(); ++i) records_by_id_[c_.assets[i].id].at.push_back(i);
  }

  UnpackedProject run() {
    std::string program = op_program();
    std::string& s = out_.source;
    s += "# quenzel project source\n";
    s += "header " + std::to_string(c_.header_word1) + " " + std::to_string(c_.header_word2) + "\n";
    s += layout_line();
    s += symbols_block();
    if (!file_lines_.empty()) s += "\n" + file_lines_;
    // The program before the timeline, as in the blob: names first used by
    // ops come before track names.
    s += program;
    s += timeline_lines();
    s += tune_statement_lines(c_.tune);
    check_sizes();
    return std::move(out_);
  }

 private:
  // ---- names ------------------------------------------------------------

  const std::vector<std::string> no_names_;
  const std::vector<std::string>& names() const { return names_ ? *names_ : no_names_; }

  std::string name_text(uint16_t index) const {
    if (index < names().size()) {
      const std::string& n = names()[index];
      if (first_index_.at(n) == index) return name_word(n);
    }
    return "%" + std::to_string(index);
  }

  std::string layout_line() {
    std::vector<Section> standard = default_layout(c_);
    bool is_default = c_.layout.size() == standard.size();
    for (size_t i = 0; is_default && i < standard.size(); ++i)
      is_default = c_.layout[i].kind == standard[i].kind;
    if (is_default) return "";
    std::string line = "sections";
    static const char* kWords[] = {"ops", "symbols", "assets", "timeline", "tune"};
    for (const Section& s : c_.layout) {
      if (s.kind != SectionKind::Raw) {
        line += std::string(" ") + kWords[int(s.kind)];
        continue;
      }
      std::string path = "sections/section_" + std::to_string(++raw_count_) + ".bin";
      out_.files.push_back({path, s.raw});
      line += " raw " + quote(path);
    }
    return line + "\n";
  }

  std::string symbols_block() const {
    if (!names_) return "";
    std::string s = "\nsymbols\n";
    for (const std::string& n : *names_)
      s += "  " + (is_bare_word(n) && n != "end" ? n : quote(n)) + "\n";
    return s + "end\n";
  }

  // ---- assets -----------------------------------------------------------

  bool has_file(const AssetRecord& record) const {
    return files_.count(std::make_pair(record.id, record.data)) != 0;
  }

  // The declared file name for a record, declaring (and writing) it once.
  std::string file_for(const AssetRecord& record, Hint hint) {
    auto key = std::make_pair(record.id, record.data);
    auto found = files_.find(key);
    if (found != files_.end()) return found->second;
    bool text = is_packed_text(record.data);
    const char* ext = hint == Hint::VertexShader     ? ".vert"
                      : hint == Hint::FragmentShader ? ".frag"
                      : is_png(record.data)          ? ".png"
                      : text                         ? ".txt"
                                                     : ".bin";
    std::string name = "asset_" + std::to_string(record.id);
    for (int k = 2; used_file_names_.count(name) || first_index_.count(name); ++k)
      name = "asset_" + std::to_string(record.id) + "_" + std::to_string(k);
    used_file_names_[name] = true;
    std::string path = "assets/" + name + ext;
    out_.files.push_back({path, text ? unpacked_text(record.data) : record.data});
    file_lines_ += "file " + name + " " + std::to_string(record.id) + (text ? " text " : " raw ") +
                   quote(path) + "\n";
    files_.emplace(key, name);
    return name;
  }

  // The text that places `record` in the source; `entry` is its entry index.
  // A positional operand must stay one word, so a text with spaces is grouped
  // before an "@ID" for a record whose id is not its entry index is added.
  std::string record_text(const AssetRecord& record, size_t entry, Hint hint, bool positional) {
    bool file_hint =
        hint == Hint::VertexShader || hint == Hint::FragmentShader || hint == Hint::Image;
    bool as_file = file_hint || record.data.size() > kInlineBytesLimit;
    // Past the file limit a record is written in place, unless a file with
    // its bytes is there already.
    if (as_file && (files_.size() < kMaxUnpackFiles || has_file(record))) {
      return file_for(record, hint);
    }
    std::optional<std::string> text = decompile_expression(record.data, names());
    // bytes(...) is one word already; only expression text may need grouping.
    std::string shown = text ? (positional ? word(*text) : *text) : hex_text(record.data);
    bool explicit_id = hint != Hint::Standalone && record.id != entry;
    return explicit_id ? shown + "@" + std::to_string(record.id) : shown;
  }

  // The operand text for asset id `id`: the next record carrying it, taken
  // in place, or "@ID" when the records must stay in their order otherwise.
  std::string operand(uint32_t id, Hint hint, bool positional, bool may_skip, std::string& before,
                      int depth) {
    const std::vector<AssetRecord>& assets = c_.assets;
    size_t found = next_record(id);
    if (found == assets.size() || (!may_skip && found != cursor_)) return "@" + std::to_string(id);
    while (cursor_ < found) before += standalone(depth);
    ++cursor_;
    return record_text(assets[found], found + 1, hint, positional);
  }

  // The first record at or after the cursor that carries `id`, or the end.
  // The cursor only moves on, so each id's list is walked once in all.
  size_t next_record(uint32_t id) {
    auto found = records_by_id_.find(id);
    if (found == records_by_id_.end()) return c_.assets.size();
    RecordList& list = found->second;
    while (list.next < list.at.size() && list.at[list.next] < cursor_) ++list.next;
    return list.next < list.at.size() ? list.at[list.next] : c_.assets.size();
  }

  std::string standalone(int depth) {
    const AssetRecord& r = c_.assets[cursor_];
    std::string line = indent(depth) + "asset " + std::to_string(r.id) + " = " +
                       record_text(r, cursor_ + 1, Hint::Standalone, false) + "\n";
    ++cursor_;
    return line;
  }

  // Operands standing among other words must be one word: group them.
  static std::string word(const std::string& text) {
    for (char c : text)
      if (c == ' ' || c == '"' || c == '#' || c == '=' || c == '~') return "(" + text + ")";
    return text;
  }
  // Deep nesting is written flat past a level, so that the source grows
  // with the ops and not with the square of their depth.
  static std::string indent(int depth) {
    int levels = depth < int(kMaxSourceIndent) ? depth : int(kMaxSourceIndent);
    return std::string(size_t(2 * levels), ' ');
  }

  // ---- ops --------------------------------------------------------------

  std::string flag_text(uint8_t byte, const char* word) const {
    if (byte == 0) return "";
    return std::string(" ") + word + (byte == 1 ? "" : " " + std::to_string(byte));
  }

  std::string op_text(const OpCode& op, const OpInfo& info, std::string& before, int depth) {
    std::string s = info.name;
    bool skip = true;  // only an op's first record may follow standalone ones
    auto asset = [&](uint32_t id, Hint hint, bool positional = true) {
      size_t at = cursor_;
      std::string text = operand(id, hint, positional, skip, before, depth);
      if (cursor_ != at) skip = false;
      return text;
    };
    switch (info.shape()) {
      case OpShape::None:
        break;
      case OpShape::Name:
        s += " " + name_text(op.index);
        break;
      case OpShape::TwoAssets: {
        std::string a = asset(op.asset_a, Hint::VertexShader);
        s += " " + a + " " + asset(op.asset_b, Hint::FragmentShader);
        break;
      }
      case OpShape::NameAsset: {
        std::string value = asset(op.asset_a, Hint::Expression, false);
        s += " " + name_text(op.index) + " = " + value;
        break;
      }
      case OpShape::Texture:
        s += " " + std::to_string(op.index) + " " + asset(op.asset_a, Hint::Image) +
             flag_text(op.flag_byte, "flag");
        break;
      case OpShape::BindFramebuffer:
        s += " " + std::to_string(op.index) + flag_text(op.flag_byte, "screen");
        break;
      case OpShape::FramebufferTexture: {
        std::string a = asset(op.asset_a, Hint::Expression);
        s += " " + std::to_string(op.index) + " " + a + " " + asset(op.asset_b, Hint::Expression) +
             flag_text(op.flag_byte, "flag");
        break;
      }
      case OpShape::Framebuffer: {
        std::string w = asset(op.asset_a, Hint::Expression);
        s += " " + std::to_string(op.index) + " " + w + " " + asset(op.asset_b, Hint::Expression) +
             " formats";
        for (uint8_t f : op.formats) s += " " + std::to_string(f);
        if (op.spare != 4 || op.tail[0] != 0 || op.tail[1] != 0)
          s += " spare " + std::to_string(op.spare) + " " + std::to_string(op.tail[0]) + " " +
               std::to_string(op.tail[1]);
        break;
      }
    }
    return s;
  }

  // Records that no op takes in order go where the record order allows them
  // first: just after the last op that took a record, or at the top.
  std::string op_program() {
    std::string s;
    int depth = 0;
    size_t insert_at = 0;  // where standalone records may go
    int insert_depth = 0;
    for (const OpCode& op : c_.ops) {
      const OpInfo& info = *op_info(op.encoding);
      if (op.encoding == kEncLeave && depth > 0) --depth;
      std::string before;
      size_t taken = cursor_;
      std::string line = op_text(op, info, before, insert_depth);
      s.insert(insert_at, before);
      if (op.encoding == kEncLabel) s += "\n";
      s += indent(depth) + line + "\n";
      if (op.encoding == kEncEnter) ++depth;
      if (cursor_ != taken) insert_at = s.size(), insert_depth = depth;
    }
    while (cursor_ < c_.assets.size()) s += standalone(0);
    return s.empty() ? s : "\n# op program\n" + s;
  }

  // What unpack writes must be readable by pack again: the source and every
  // file within the input limit. Checked before anything is written.
  void check_sizes() const {
    auto check = [](const std::string& what, uint64_t bytes) {
      if (bytes <= kMaxInputFileBytes) return;
      fatal("unpack: " + what + " would be " + std::to_string(bytes) +
            " bytes, more than the limit of " + std::to_string(kMaxInputFileBytes));
    };
    check("the project source", out_.source.size());
    for (const auto& [path, bytes] : out_.files) check(path, bytes.size());
  }

  // ---- timeline ---------------------------------------------------------

  std::string timeline_lines() const {
    const TimelineContent& t = c_.timeline;
    std::string s;
    for (size_t i = 0; i < t.durations.size(); ++i) {
      if (i % 8 == 0) s += "\ndurations";
      s += " " + shortest_float_text(t.durations[i]);
    }
    if (!s.empty()) s += "\n";
    std::optional<uint16_t> track;
    for (const FloatKeyRecord& k : t.float_keys) {
      if (track != k.track) s += "\n", track = k.track;
      s += "key " + name_text(k.track) + " cue " + std::to_string(k.cue) + " = " +
           shortest_float_text(k.bits) + (k.interpolate ? " ~" : "") + "\n";
    }
    for (const IntKeyRecord& k : t.int_keys) {
      if (track != k.track) s += "\n", track = k.track;
      s += "key " + name_text(k.track) + " cue " + std::to_string(k.cue) + " = int " +
           std::to_string(k.value) + "\n";
    }
    return s;
  }

  const BlobContent& c_;
  const std::vector<std::string>* names_ = nullptr;
  std::map<std::string, size_t> first_index_;
  std::map<std::pair<uint32_t, std::vector<uint8_t>>, std::string> files_;
  std::map<std::string, bool> used_file_names_;
  std::string file_lines_;
  // Each id's record positions in order, and the first not yet behind the cursor.
  struct RecordList {
    std::vector<size_t> at;
    size_t next = 0;
  };
  std::unordered_map<uint32_t, RecordList> records_by_id_;
  size_t cursor_ = 0;  // next asset record not yet written
  int raw_count_ = 0;
  UnpackedProject out_;
};

}  // namespace

UnpackedProject write_source(const BlobContent& content) { return Writer(content).run(); }

std::string quiet_lines(const std::vector<SourceWarning>& warnings) {
  // Kinds in the order they are first warned of, each subject once.
  std::vector<std::string> kinds;
  std::map<std::string, std::vector<std::string>> subjects;
  std::map<std::string, bool> whole_kind;
  for (const SourceWarning& w : warnings) {
    if (!subjects.count(w.kind)) kinds.push_back(w.kind);
    std::vector<std::string>& named = subjects[w.kind];
    if (w.subject.empty()) whole_kind[w.kind] = true;
    else if (std::find(named.begin(), named.end(), w.subject) == named.end()) named.push_back(w.subject);
  }
  if (kinds.empty()) return "";
  std::string out = "\n# What pack warns of, as the blob holds it.\n";
  for (const std::string& kind : kinds) {
    out += "quiet " + kind;
    if (!whole_kind[kind])
      for (const std::string& n : subjects[kind]) out += " " + name_word(n);
    out += "\n";
  }
  return out;
}

}  // namespace qz::source
