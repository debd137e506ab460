// Key lines found and rewritten in place. The words of a line are read as
// the source parser reads them (quotes, parentheses, `=` and `~` on their
// own, `#` to the end), but only their places matter here: an edit replaces
// or inserts bytes at those places and leaves the rest of the text alone.
#include "tools/preview/sync_edit.h"

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <vector>

#include "common/convert.h"
#include "tools/source/blob_content.h"

namespace qz::preview {
namespace {

constexpr double kIntMax = 4294967295.0;
constexpr double kNudgeGrid = 1e6;          // a nudged value keeps six decimals

struct Word {
  size_t begin = 0;                        // offsets in the whole text
  size_t end = 0;
  bool quoted = false;
};

// One `key` line of the text.
struct KeyLine {
  size_t begin = 0;                        // the line's first byte
  size_t next = 0;                         // the first byte after its line end
  std::vector<Word> words;
  uint16_t cue = 0;
  bool is_int = false;
  size_t value = 5;                        // the value's word (6 for an int key)
  bool ramp = false;                       // a `~` word follows the value
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of the line [begin, end) of `text`, up to its comment.
std::vector<Word> words_of(std::string_view text, size_t begin, size_t end) {
  std::vector<Word> words;
  size_t i = begin;
  while (i < end) {
    char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '#') break;
    Word w{i, i + 1, c == '"'};
    if (c == '"') {
      size_t j = i + 1;
      while (j < end && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      w.end = j < end ? j + 1 : end;
    } else if (c != '=' && c != '~') {
      int depth = 0;
      size_t j = i;
      while (j < end) {
        char x = text[j];
        if (depth == 0 && (is_space(x) || x == '#' || x == '=' || x == '~' || x == '"')) break;
        depth += x == '(' ? 1 : x == ')' ? -1 : 0;
        ++j;
      }
      w.end = j;
    }
    words.push_back(w);
    i = w.end;
  }
  return words;
}

std::optional<uint64_t> number_of(std::string_view word, uint64_t max) {
  if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
  std::string s(word);
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size() || v > max) return std::nullopt;
  return v;
}

// The text of a quoted word, its escapes undone.
std::string unquoted(std::string_view word) {
  std::string out;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    char c = word[i];
    if (c != '\\' || i + 2 >= word.size()) {
      out.push_back(c);
      continue;
    }
    char e = word[++i];
    if (e == 'n') out.push_back('\n');
    else if (e == 't') out.push_back('\t');
    else if (e == 'x' && i + 2 < word.size()) {
      out.push_back(char(std::strtoul(std::string(word.substr(i + 1, 2)).c_str(), nullptr, 16)));
      i += 2;
    } else out.push_back(e);
  }
  return out;
}

bool names_track(std::string_view text, const Word& word, const TrackRef& track) {
  std::string_view w = text.substr(word.begin, word.end - word.begin);
  if (word.quoted) return unquoted(w) == track.name;
  if (w.size() > 1 && w[0] == '%') {
    std::optional<uint64_t> index = number_of(w.substr(1), 0xFFFF);
    return index && *index == track.index;
  }
  return w == track.name;
}

// Every well-formed key line of the text, in file order.
std::vector<KeyLine> key_lines(std::string_view text) {
  std::vector<KeyLine> lines;
  // A UTF-8 byte order mark is no part of the first line's words.
  size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (begin < text.size()) {
    // Lines end in LF, CR LF or a lone CR.
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    KeyLine line;
    line.begin = begin;
    line.next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : std::min(end + 1, text.size());
    line.words = words_of(text, begin, end);
    begin = line.next;
    const std::vector<Word>& w = line.words;
    auto word = [&](size_t i) { return text.substr(w[i].begin, w[i].end - w[i].begin); };
    if (w.size() < 6 || word(0) != "key" || word(2) != "cue" || word(4) != "=") continue;
    std::optional<uint64_t> cue = number_of(word(3), 0xFFFF);
    if (!cue) continue;
    line.cue = uint16_t(*cue);
    line.is_int = word(5) == "int";
    line.value = line.is_int ? 6 : 5;
    if (line.value >= w.size()) continue;
    line.ramp = !line.is_int && w.size() > 6 && word(6) == "~";
    lines.push_back(std::move(line));
  }
  return lines;
}

// The index in `lines` of the track's effective line at `cue`, if any.
std::optional<size_t> find_key(std::string_view text, const std::vector<KeyLine>& lines,
                               const TrackRef& track, uint16_t cue) {
  std::optional<size_t> found;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].cue == cue && names_track(text, lines[i].words[1], track)) found = i;
  return found;
}

std::string value_word(std::string_view text, const KeyLine& line) {
  const Word& w = line.words[line.value];
  return std::string(text.substr(w.begin, w.end - w.begin));
}

std::string replaced(std::string_view text, size_t begin, size_t end, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, begin)).append(with).append(text.substr(end));
  return out;
}

std::string where(const KeyEditRequest& r) {
  return r.track.name + " cue " + std::to_string(r.cue);
}

KeyEditResult refused(std::string message) { return {false, "", std::move(message)}; }

KeyEditResult set_value(std::string_view text, const KeyLine& line, const KeyEditRequest& r) {
  std::string old = value_word(text, line);
  double value = r.value;
  if (r.edit == KeyEdit::Nudge) {
    value += line.is_int ? double(std::strtoull(old.c_str(), nullptr, 0))
                         : double(std::strtof(old.c_str(), nullptr));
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
  const Word& w = line.words[line.value];
  return {true, replaced(text, w.begin, w.end, word), where(r) + " = " + word};
}

KeyEditResult toggle_ramp(std::string_view text, const KeyLine& line, const KeyEditRequest& r) {
  if (line.is_int) return refused(where(r) + ": an int key does not ramp");
  size_t after_value = line.words[line.value].end;
  if (line.ramp)
    return {true, replaced(text, after_value, line.words[6].end, ""), where(r) + " holds"};
  return {true, replaced(text, after_value, after_value, " ~"), where(r) + " ramps"};
}

// How a new key line names the track: as the track's other lines do, else
// the bare name when it reads back as one word, else quoted.
std::string track_word(std::string_view text, const std::vector<KeyLine>& lines,
                       const TrackRef& track) {
  for (const KeyLine& line : lines)
    if (names_track(text, line.words[1], track))
      return std::string(text.substr(line.words[1].begin, line.words[1].end - line.words[1].begin));
  bool bare = !track.name.empty() && track.name[0] != '%';
  for (char c : track.name)
    if (is_space(c) || c == '\n' || c == '#' || c == '=' || c == '~' || c == '"' || c == '(' ||
        c == ')' || uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F)
      bare = false;
  if (bare) return track.name;
  std::string quoted = "\"";
  for (char c : track.name) {
    if (c == '"' || c == '\\') quoted += '\\', quoted += c;
    else if (c == '\n') quoted += "\\n";
    else if (c == '\t') quoted += "\\t";
    else if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(c)));
      quoted += hex;
    } else quoted += c;
  }
  return quoted + "\"";
}

KeyEditResult add_key(std::string_view text, const std::vector<KeyLine>& lines,
                      const KeyEditRequest& r) {
  if (find_key(text, lines, r.track, r.cue))
    return refused(where(r) + " has a key already");
  if (!std::isfinite(float(r.value))) return refused(where(r) + ": the value is not a number");
  std::string_view line_end = text.find("\r\n") != std::string_view::npos ? "\r\n"
                              : text.find('\r') != std::string_view::npos ? "\r"
                                                                           : "\n";
  // After the track's last key before the cue, else before its first after it.
  std::optional<size_t> after, before;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!names_track(text, lines[i].words[1], r.track)) continue;
    if (lines[i].cue < r.cue) after = i;
    else if (!before) before = i;
  }
  if (!after && !before && !lines.empty()) after = lines.size() - 1;
  std::string word = key_value_text(float(r.value));
  std::string line = "key " + track_word(text, lines, r.track) + " cue " + std::to_string(r.cue) +
                     " = " + word;
  size_t at = text.size();
  std::string insert;
  if (after) {
    at = lines[*after].next;
  } else if (before) {
    const KeyLine& next = lines[*before];
    at = next.begin;
    line.insert(0, text.substr(next.begin, next.words[0].begin - next.begin));  // its indent
  }
  // A last line without a line end gets one before the new line follows it.
  if (at == text.size() && !text.empty() && text.back() != '\n' && text.back() != '\r')
    insert += line_end;
  insert += line;
  insert += line_end;
  return {true, replaced(text, at, at, insert), where(r) + " added = " + word};
}

KeyEditResult delete_key(std::string_view text, const std::vector<KeyLine>& lines,
                         const KeyEditRequest& r) {
  std::string out;
  size_t kept = 0, removed = 0;
  for (const KeyLine& line : lines) {
    if (line.cue != r.cue || !names_track(text, line.words[1], r.track)) continue;
    out.append(text.substr(kept, line.begin - kept));
    kept = line.next;
    ++removed;
  }
  if (removed == 0) return refused(where(r) + " has no key");
  out.append(text.substr(kept));
  return {true, std::move(out), where(r) + " deleted"};
}

}  // namespace

KeyEditResult edit_key(std::string_view text, const KeyEditRequest& request) {
  std::vector<KeyLine> lines = key_lines(text);
  if (request.edit == KeyEdit::Add) return add_key(text, lines, request);
  if (request.edit == KeyEdit::Delete) return delete_key(text, lines, request);
  std::optional<size_t> found = find_key(text, lines, request.track, request.cue);
  if (!found) return refused(where(request) + " has no key (Insert adds one)");
  if (request.edit == KeyEdit::ToggleRamp) return toggle_ramp(text, lines[*found], request);
  return set_value(text, lines[*found], request);
}

bool key_value(std::string_view text, const TrackRef& track, uint16_t cue, double& value,
               bool& is_int, bool& ramp) {
  std::vector<KeyLine> lines = key_lines(text);
  std::optional<size_t> found = find_key(text, lines, track, cue);
  if (!found) return false;
  const KeyLine& line = lines[*found];
  std::string word = value_word(text, line);
  is_int = line.is_int;
  ramp = line.ramp;
  value = is_int ? double(std::strtoull(word.c_str(), nullptr, 0))
                 : double(std::strtof(word.c_str(), nullptr));
  return true;
}

std::string key_value_text(float value) { return source::shortest_float_text(float_bits(value)); }

}  // namespace qz::preview
