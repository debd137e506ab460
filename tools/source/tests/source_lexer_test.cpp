// The source lexer: which bytes make each word, where comments and lines
// end, and the one-line errors of a malformed line.
#include <gtest/gtest.h>

#include "tools/source/source_lexer.h"

namespace qz::source {
namespace {

// The words of the text's lines as "bytes|bytes", lines joined by "/", and
// a malformed line as "!error".
std::string words_of(std::string_view text) {
  std::string out;
  for (const SourceLine& line : lex_source(text)) {
    if (!out.empty() || line.number > 1) out += "/";
    for (size_t i = 0; i < line.words.size(); ++i)
      out += (i ? "|" : "") + std::string(word_bytes(text, line.words[i]));
    // The words read before the mistake stay in front of the error, so a case also shows how far
    // the line was understood.
    if (!line.error.empty()) out += "!" + line.error;
  }
  return out;
}

TEST(SourceLexer, WordsAreSpansOfTheText) {
  struct Case {
    const char* name;
    const char* text;
    const char* words;
  };
  // Quotes and parentheses appear in the expected words because a word is the span as written, not
  // its decoded value. The unbalanced case quotes everything to the line's end, "# c" included,
  // since # starts no comment inside parentheses. An unterminated quote spoils only its own line:
  // the next one is read afresh.
  const Case cases[] = {
      {"spaces and tabs between words", "key  blue\tcue 1 = 0.5 ~", "key|blue|cue|1|=|0.5|~"},
      {"= and ~ stand alone even when touching", "a=b~c", "a|=|b|~|c"},
      {"parentheses group a word", "x = sync(a b) * (1 + 2)", "x|=|sync(a b)|*|(1 + 2)"},
      {"a quoted name inside parentheses", "x = sync(\"a) b\")", "x|=|sync(\"a) b\")"},
      {"quoted text is one word", "key \"two words\" cue", "key|\"two words\"|cue"},
      {"a comment ends the words", "key a # b \"c", "key|a"},
      {"# inside parentheses is no comment", "x = f(#) # c", "x|=|f(#)"},
      {"LF, CR LF and lone CR end lines", "a\nb\r\nc\rd", "a/b/c/d"},
      {"blank lines are lines", "a\n\n  \nb", "a///b"},
      {"a byte order mark is no part of the first word", "\xEF\xBB\xBFheader 1 0",
       "header|1|0"},
      {"an unterminated quote", "key \"blue cue", "key!unterminated quoted text"},
      {"an unterminated quote in parentheses", "x = f(\"a)", "x|=!unterminated quoted text"},
      {"unbalanced parentheses", "x = f(a b # c", "x|=!unbalanced parentheses in 'f(a b # c'"},
      {"a bad hex escape", "key \"a\\x4\"", "key!\\x needs two hex digits"},
      {"a quote does not run into the next line", "a \"b\nc\"", "a!unterminated quoted text/c!"
                                                                "unterminated quoted text"},
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(c.text), c.words) << c.name;
}

// The offsets divide the text without gaps: end stops before the line break, while next lies
// beyond it. With CR LF that is two bytes further, so the carriage return belongs to neither the
// comment nor the second line.
TEST(SourceLexer, LinesKnowTheirCommentAndEnd) {
  const std::string text = "  key a = 1  # one\r\nb";
  std::vector<SourceLine> lines = lex_source(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(text.substr(lines[0].comment, lines[0].end - lines[0].comment), "# one");
  EXPECT_EQ(lines[0].next, lines[1].begin);
  EXPECT_EQ(lines[1].number, 2);
  EXPECT_EQ(lines[1].comment, lines[1].end);     // no comment: the line's end
  EXPECT_EQ(lines[1].next, text.size());
}

// Writing a name as a word and reading it back must give the same bytes. The tab and line break
// have to be escaped, or the lexer would see two lines, and the empty name needs quotes to be a
// word at all.
TEST(SourceLexer, QuotedWordsReadBackAsTheirNames) {
  const std::string names[] = {"blue", "two words", "q\"uote", "back\\slash", "tab\tnew\nline",
                               "\x01\x7f\xff", "%3", "@7", "a=b", "f(x)", ""};
  for (const std::string& name : names) {
    std::string word = name_word(name);
    std::vector<SourceLine> lines = lex_source(word);
    ASSERT_EQ(lines.size(), 1u) << word;
    ASSERT_EQ(lines[0].words.size(), 1u) << word;
    EXPECT_EQ(word_text(word, lines[0].words[0]), name) << word;
    // Quotes are used exactly when the bare form would not do, so plain names stay readable in a
    // written source.
    EXPECT_EQ(lines[0].words[0].quoted, !is_bare_word(name)) << word;
  }
}

// A leading zero does not mean octal here: 010 is ten and 09 is valid. The maximum itself is
// accepted, so 65535 passes and 65536 does not. Signs, spaces and exponents are refused, and the
// twenty-digit number exceeds 64 bits and must fail instead of wrapping round.
TEST(SourceLexer, NumbersAreDecimalOrHex) {
  struct Case {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"10", 0xFFFF, 10},       {"010", 0xFFFF, 10},     {"09", 0xFFFF, 9},
      {"0x1F", 0xFFFF, 31},     {"0X1f", 0xFFFF, 31},    {"65535", 0xFFFF, 65535},
      {"65536", 0xFFFF, {}},    {"0x", 0xFFFF, {}},      {"0x-1", 0xFFFF, {}},
      {"-1", 0xFFFF, {}},       {"+1", 0xFFFF, {}},      {"1 ", 0xFFFF, {}},
      {"1e3", 0xFFFF, {}},      {"", 0xFFFF, {}},        {"99999999999999999999", ~0ull, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text, c.max), c.value) << c.text;
}

}  // namespace
}  // namespace qz::source
