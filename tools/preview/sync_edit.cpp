// Key lines found and rewritten in place. The words of a line are the
// source lexer's, so they are read as the parser reads them; only their
// places matter here: an edit replaces or inserts bytes at those places and
// leaves the rest of the text alone.
#include "tools/preview/sync_edit.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>

#include "common/convert.h"
#include "tools/source/blob_content.h"

namespace qz::preview {
namespace {

using source::SourceLine;
using source::SourceWord;

constexpr double kIntMax = 4294967295.0;
constexpr double kNudgeGrid = 1e6;          // a nudged value keeps six decimals

std::string where(const KeyEditRequest& r) {
  return r.track.name + " cue " + std::to_string(r.cue);
}

KeyEditResult refused(std::string message) { return {false, "", std::move(message)}; }

std::string replaced(std::string_view text, size_t begin, size_t end, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, begin)).append(with).append(text.substr(end));
  return out;
}

// The key line that `lexed` is, if it is one: "key TRACK cue N = VALUE [~]"
// or "key TRACK cue N = int VALUE".
std::optional<KeyIndex::Line> key_line(std::string_view text, SourceLine lexed) {
  const std::vector<SourceWord>& w = lexed.words;
  auto word = [&](size_t i) { return source::word_bytes(text, w[i]); };
  if (!lexed.error.empty() || w.size() < 6 || word(0) != "key" || word(2) != "cue" ||
      word(4) != "=")
    return std::nullopt;
  std::optional<uint64_t> cue = source::parse_number(word(3), 0xFFFF);
  if (!cue) return std::nullopt;
  KeyIndex::Line line;
  line.cue = uint16_t(*cue);
  line.is_int = word(5) == "int";
  line.value = line.is_int ? 6 : 5;
  if (line.value >= w.size()) return std::nullopt;
  if (line.is_int && !source::parse_number(word(6), 0xFFFFFFFF)) return std::nullopt;
  line.ramp = !line.is_int && w.size() > 6 && word(6) == "~";
  line.track = source::word_text(text, w[1]);
  if (!w[1].quoted && line.track.size() > 1 && line.track[0] == '%') {
    std::optional<uint64_t> index = source::parse_number(word(1).substr(1), 0xFFFF);
    if (!index) return std::nullopt;
    line.track_index = uint16_t(*index);
  }
  line.lexed = std::move(lexed);
  return line;
}

bool names_track(const KeyIndex::Line& line, const TrackRef& track) {
  return line.track_index ? *line.track_index == track.index : line.track == track.name;
}

std::string_view value_word(std::string_view text, const KeyIndex::Line& line) {
  return source::word_bytes(text, line.lexed.words[line.value]);
}

double value_of(std::string_view text, const KeyIndex::Line& line) {
  std::string word(value_word(text, line));
  if (line.is_int) return double(source::parse_number(word, 0xFFFFFFFF).value_or(0));
  return double(std::strtof(word.c_str(), nullptr));
}

KeyEditResult set_value(std::string_view text, const KeyIndex::Line& line,
                        const KeyEditRequest& r) {
  double value = r.value;
  if (r.edit == KeyEdit::Nudge) {
    value += value_of(text, line);
    // Steps of tenths and hundredths land on round numbers, not on 0.26000001
    // or 1e-17 left over from the float's binary form.
    value = std::round(value * kNudgeGrid) / kNudgeGrid + 0.0;
  }
  std::string word;
  if (line.is_int) {
    value = std::round(value);
    if (!(value >= 0.0 && value <= kIntMax))
      return refused(where(r) + ": an int key holds 0 to 4294967295");
    word = std::to_string(uint64_t(value));
  } else {
    if (!std::isfinite(float(value))) return refused(where(r) + ": the value is not a number");
    word = key_value_text(float(value));
  }
  const SourceWord& w = line.lexed.words[line.value];
  return {true, replaced(text, w.begin, w.end, word), where(r) + " = " + word};
}

KeyEditResult toggle_ramp(std::string_view text, const KeyIndex::Line& line,
                          const KeyEditRequest& r) {
  if (line.is_int) return refused(where(r) + ": an int key does not ramp");
  size_t after_value = line.lexed.words[line.value].end;
  if (line.ramp)
    return {true, replaced(text, after_value, line.lexed.words[6].end, ""), where(r) + " holds"};
  return {true, replaced(text, after_value, after_value, " ~"), where(r) + " ramps"};
}

// How a new key line names the track: as the track's other lines do, else
// as the unpacker names a symbol.
std::string track_word(std::string_view text, const std::vector<KeyIndex::Line>& lines,
                       const TrackRef& track) {
  for (const KeyIndex::Line& line : lines)
    if (names_track(line, track)) return std::string(source::word_bytes(text, line.lexed.words[1]));
  return source::name_word(track.name);
}

std::string_view line_end_of(std::string_view text) {
  if (text.find("\r\n") != std::string_view::npos) return "\r\n";
  return text.find('\r') != std::string_view::npos ? "\r" : "\n";
}

// Whether a new key at r.cue falls inside a ramp of its track: the track's
// effective key before the cue ramps towards a float key after it.
bool splits_ramp(const std::vector<KeyIndex::Line>& lines, const KeyEditRequest& r) {
  const KeyIndex::Line* earlier = nullptr;
  const KeyIndex::Line* later = nullptr;
  for (const KeyIndex::Line& line : lines) {
    if (!names_track(line, r.track)) continue;
    // Of several lines at one cue the last counts: hence `>=` and `<=`.
    if (line.cue < r.cue && (!earlier || line.cue >= earlier->cue)) earlier = &line;
    if (line.cue > r.cue && (!later || line.cue <= later->cue)) later = &line;
  }
  return earlier && later && earlier->ramp && !later->is_int;
}

KeyEditResult add_key(std::string_view text, const std::vector<KeyIndex::Line>& lines,
                      const KeyEditRequest& r) {
  if (!std::isfinite(float(r.value))) return refused(where(r) + ": the value is not a number");
  // After the track's last key before the cue, else before its first after it.
  std::optional<size_t> after, before;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!names_track(lines[i], r.track)) continue;
    if (lines[i].cue < r.cue) after = i;
    else if (!before) before = i;
  }
  std::string word = key_value_text(float(r.value));
  std::string line = "key " + track_word(text, lines, r.track) + " cue " + std::to_string(r.cue) +
                     " = " + word;
  // A key inside a ramp splits it: it ramps on as the segment it cuts did,
  // or the rest of that segment would turn into a hold.
  if (splits_ramp(lines, r)) line += " ~";
  if (!after && !before && !lines.empty()) after = lines.size() - 1;
  size_t at = text.size();
  if (after) {
    at = lines[*after].lexed.next;
  } else if (before) {
    const SourceLine& next = lines[*before].lexed;
    at = next.begin;
    line.insert(0, text.substr(next.begin, next.words[0].begin - next.begin));  // its indent
  }
  std::string_view line_end = line_end_of(text);
  std::string insert;
  // A last line without a line end gets one before the new line follows it.
  if (at == text.size() && !text.empty() && text.back() != '\n' && text.back() != '\r')
    insert += line_end;
  insert += line;
  insert += line_end;
  return {true, replaced(text, at, at, insert), where(r) + " added = " + word};
}

KeyEditResult delete_key(std::string_view text, const std::vector<KeyIndex::Line>& lines,
                         const KeyEditRequest& r) {
  std::string out;
  size_t kept = 0, removed = 0;
  for (const KeyIndex::Line& line : lines) {
    if (line.cue != r.cue || !names_track(line, r.track)) continue;
    const SourceLine& lexed = line.lexed;
    out.append(text.substr(kept, lexed.begin - kept));
    // What the maker wrote beside the key is no part of it: the comment
    // stays where the line stood, at its indent.
    if (lexed.comment < lexed.end)
      out.append(text.substr(lexed.begin, lexed.words[0].begin - lexed.begin))
          .append(text.substr(lexed.comment, lexed.next - lexed.comment));
    kept = lexed.next;
    ++removed;
  }
  if (removed == 0) return refused(where(r) + " has no key");
  out.append(text.substr(kept));
  return {true, std::move(out), where(r) + " deleted"};
}

}  // namespace

KeyIndex::KeyIndex(std::string text) : text_(std::move(text)) {
  for (SourceLine& lexed : source::lex_source(text_)) {
    std::optional<Line> line = key_line(text_, std::move(lexed));
    if (!line) continue;
    by_cue_[line->cue].push_back(lines_.size());
    lines_.push_back(std::move(*line));
  }
}

std::optional<size_t> KeyIndex::find(const TrackRef& track, uint16_t cue) const {
  auto at = by_cue_.find(cue);
  if (at == by_cue_.end()) return std::nullopt;
  const std::vector<size_t>& candidates = at->second;
  for (auto i = candidates.rbegin(); i != candidates.rend(); ++i)
    if (names_track(lines_[*i], track)) return *i;
  return std::nullopt;
}

std::optional<KeyValue> KeyIndex::value(const TrackRef& track, uint16_t cue) const {
  std::optional<size_t> found = find(track, cue);
  if (!found) return std::nullopt;
  const Line& line = lines_[*found];
  return KeyValue{value_of(text_, line), line.is_int, line.ramp};
}

KeyEditResult KeyIndex::edit(const KeyEditRequest& request) const {
  std::optional<size_t> found = find(request.track, request.cue);
  if (request.edit == KeyEdit::Add) {
    if (found) return refused(where(request) + " has a key already");
    return add_key(text_, lines_, request);
  }
  if (request.edit == KeyEdit::Delete) return delete_key(text_, lines_, request);
  if (!found) return refused(where(request) + " has no key (Insert adds one)");
  if (request.edit == KeyEdit::ToggleRamp) return toggle_ramp(text_, lines_[*found], request);
  return set_value(text_, lines_[*found], request);
}

KeyEditResult edit_key(std::string_view text, const KeyEditRequest& request) {
  return KeyIndex(std::string(text)).edit(request);
}

bool key_value(std::string_view text, const TrackRef& track, uint16_t cue, double& value,
               bool& is_int, bool& ramp) {
  std::optional<KeyValue> found = KeyIndex(std::string(text)).value(track, cue);
  if (!found) return false;
  value = found->value;
  is_int = found->is_int;
  ramp = found->ramp;
  return true;
}

std::string key_value_text(float value) { return source::shortest_float_text(float_bits(value)); }

}  // namespace qz::preview
