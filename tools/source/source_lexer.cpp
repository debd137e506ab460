// Lines into words, with every word's place kept: the parser reads the
// words' texts, the key editor replaces their bytes.
#include "tools/source/source_lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qz::source {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Both digits must have passed isxdigit, as nothing is checked here. Setting bit 0x20 folds
// capitals to small letters: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
int hex_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The quoted text at text[i] == '"', inside the line that ends at `end`: `i`
// moves past its closing quote, and `out` (when given) receives the text
// with its escapes undone.
bool scan_quoted(std::string_view text, size_t& i, size_t end, std::string* out,
                 std::string& error) {
  ++i;
  while (i < end && text[i] != '"') {
    char c = text[i++];
    // A backslash as the last byte before `end` has nothing to escape; it stays itself, and the
    // loop then ends in the unterminated error.
    if (c == '\\' && i < end) {
      char e = text[i++];
      if (e == 'n') {
        c = '\n';
      } else if (e == 't') {
        c = '\t';
      } else if (e == 'x') {
        if (i + 2 > end || !std::isxdigit(uint8_t(text[i])) ||
            !std::isxdigit(uint8_t(text[i + 1])))
          return error = "\\x needs two hex digits", false;
        c = char(hex_value(text[i]) * 16 + hex_value(text[i + 1]));
        i += 2;
      } else {
        c = e;
      }
    }
    if (out != nullptr) out->push_back(c);
  }
  if (i >= end) return error = "unterminated quoted text", false;
  ++i;
  return true;
}

// A bare word from text[i] to the first space, '#', '=', '~' or '"' outside
// parentheses; inside them a quoted name ("sync(\"a b\")") is part of it.
bool scan_bare(std::string_view text, size_t& i, size_t end, std::string& error) {
  // Cut at the line's end, so that the search for a closing quote cannot run into a later line.
  std::string_view line = text.substr(0, end);
  size_t start = i;
  int depth = 0;
  while (i < end) {
    char c = text[i];
    if (depth == 0 && (is_space(c) || c == '#' || c == '=' || c == '~' || c == '"')) break;
    if (c == '"') {
      size_t close = line.find('"', i + 1);
      while (close != std::string_view::npos && text[close - 1] == '\\')
        close = line.find('"', close + 1);
      if (close == std::string_view::npos) return error = "unterminated quoted text", false;
      // Jumping past the whole quoted name keeps its parentheses out of `depth` and its spaces
      // from ending the word.
      i = close + 1;
      continue;
    }
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    ++i;
  }
  if (depth != 0)
    return error = "unbalanced parentheses in '" + std::string(text.substr(start, i - start)) + "'",
           false;
  return true;
}

// Expects begin, end and `comment` = end to be set already: a malformed line returns early and
// keeps that `comment`, along with the words read so far.
void lex_line(std::string_view text, SourceLine& line) {
  size_t i = line.begin;
  while (i < line.end) {
    char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '#') break;
    SourceWord word{i, i, c == '"'};
    if (c == '"') {
      // With no output the text is only checked and its end found; word_text undoes the escapes
      // later.
      if (!scan_quoted(text, i, line.end, nullptr, line.error)) return;
    } else if (c == '=' || c == '~') {
      ++i;
    } else if (!scan_bare(text, i, line.end, line.error)) {
      return;
    }
    word.end = i;
    line.words.push_back(word);
  }
  line.comment = i;
}

}  // namespace

std::vector<SourceLine> lex_source(std::string_view text) {
  std::vector<SourceLine> lines;
  // The mark is skipped but still counted, so offsets fit the text as given.
  size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  int number = 0;
  while (begin < text.size()) {
    SourceLine line;
    line.number = ++number;
    line.begin = begin;
    line.end = text.find_first_of("\r\n", begin);
    if (line.end == std::string_view::npos) line.end = text.size();
    // For "a\r\nb" the end is 1 and the next line starts at 3; a lone CR or LF moves on by one. On
    // a last line without a line end, the minimum keeps `next` at the text's size, which stops the
    // loop.
    line.next = text.compare(line.end, 2, "\r\n") == 0 ? line.end + 2
                                                       : std::min(line.end + 1, text.size());
    line.comment = line.end;
    lex_line(text, line);
    begin = line.next;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string_view word_bytes(std::string_view text, const SourceWord& word) {
  return text.substr(word.begin, word.end - word.begin);
}

std::string word_text(std::string_view text, const SourceWord& word) {
  if (!word.quoted) return std::string(word_bytes(text, word));
  std::string out, error;
  size_t i = word.begin;
  // The error goes unread because lex_source keeps only quoted words that already scanned without
  // one.
  scan_quoted(text, i, word.end, &out, error);
  return out;
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t u = uint8_t(c);
    if (c == '"' || c == '\\') {
      out += '\\', out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      // Always two digits, as scan_quoted takes exactly two: byte 1 before an 'a' becomes \x01a
      // and reads back as those two characters.
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Not a symbol index ("%3") nor an asset id ("@7"), and nothing that ends a
// word or groups one.
bool is_bare_word(std::string_view name) {
  if (name.empty() || name[0] == '%' || name[0] == '@') return false;
  // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or not (above
  // 0x7F).
  for (char c : name)
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '=' || c == '~' || c == '(' ||
        c == ')')
      return false;
  return true;
}

std::string name_word(const std::string& name) { return is_bare_word(name) ? name : quote(name); }

std::optional<uint64_t> parse_number(std::string_view text, uint64_t max) {
  if (text.empty() || !std::isdigit(uint8_t(text[0]))) return std::nullopt;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string s(text.substr(hex ? 2 : 0));
  if (!std::isxdigit(uint8_t(s[0]))) return std::nullopt;  // no sign, no space after 0x
  // strtoull sets errno on overflow but never clears it, so an older error would otherwise refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || end != s.c_str() + s.size() || v > max) return std::nullopt;
  return v;
}

}  // namespace qz::source
