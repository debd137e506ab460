// The words of the project source as byte spans of its text. The parser,
// the unpacker's writer and the preview's key editor all find lines, words,
// quotes, comments and numbers here, so that a line means one thing to each
// of them and an edit can replace a word's bytes and keep every other one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::source {

// One word of a line: a bare word (parentheses group, so "sync(cam0)" and
// "(a + b)" are one word), a quoted text, or "=" or "~" on its own.
struct SourceWord {
  size_t begin = 0;                        // byte offsets in the whole text
  size_t end = 0;
  bool quoted = false;                     // "...": its text has escapes to undo
};

struct SourceLine {
  int number = 0;                          // 1-based
  size_t begin = 0;                        // the line's first byte
  size_t end = 0;                          // where its line end starts (or the text's end)
  size_t next = 0;                         // the first byte after its line end
  size_t comment = 0;                      // where its '#' comment starts, else `end`
  std::vector<SourceWord> words;           // before the comment
  std::string error;                       // why the line is malformed; empty when it is not
};

// Every line of `text`, blank ones included. Lines end in LF, CR LF or a
// lone CR, whichever editor wrote them; a UTF-8 byte order mark before the
// first line is no part of it. A malformed line (an unterminated quote,
// unbalanced parentheses, a bad escape) carries its error and the words
// before the one at fault.
std::vector<SourceLine> lex_source(std::string_view text);

// A word's bytes as written, quotes and escapes included.
std::string_view word_bytes(std::string_view text, const SourceWord& word);

// What a word stands for: a bare word as written, a quoted one without its
// quotes and with its escapes (\" \\ \n \t \xHH) undone.
std::string word_text(std::string_view text, const SourceWord& word);

// Double-quoted text with \" \\ \n \t and \xHH escapes: reads back as `text`.
std::string quote(const std::string& text);

// True when `name` reads back as itself as one bare word of a line.
bool is_bare_word(std::string_view name);

// The word that names `name`: bare when it can be, else quoted.
std::string name_word(const std::string& name);

// A number as every statement reads it: decimal, or hexadecimal after "0x";
// a leading zero means nothing ("010" is ten), as a maker who writes 08 or
// 010 means it. Nothing else, no sign, nothing above `max`.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t max);

}  // namespace qz::source
