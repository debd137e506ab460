// The project source parser: the lexer's words per line, then two passes
// over the lines. The first takes the declarations (header, section order,
// symbols, files) so that they hold wherever they stand; the second walks the op
// program, assets and timeline in file order, which is the order of the
// asset records and of names interned on first use.
#include "tools/source/project_source.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "common/convert.h"
#include "common/message_text.h"
#include "tools/source/expression_text.h"
#include "tools/source/input_file.h"
#include "tools/source/packed_text.h"
#include "tools/source/source_lexer.h"
#include "tools/source/source_checks.h"
#include "tools/source/tune_statement.h"

namespace qz::source {
namespace {

// The text is the word's value as the lexer gives it; the column lets rest_after go back to the
// line as written.
struct Token {
  std::string text;
  bool quoted = false;
  size_t column = 0;  // where the token starts in the line
};

// Has at least one token when stored. Only symbols_block empties the token list, which marks the
// line as consumed for the second pass.
struct Line {
  int number = 0;    // 1-based
  std::string text;  // without its comment
  std::vector<Token> tokens;
};

// A declared shader, image or other file.
struct FileAsset {
  // The id a record of this file takes unless the operand gives its own with "@ID".
  uint32_t id = 0;
  std::vector<uint8_t> data;  // as packed (text: CR LF and a closing NUL)
};

// Which way an op operand names its asset.
enum class OperandKind { IdReference, File, Bytes, Expression };

// An IdReference has an id and no text. For the other kinds the text is set and the id is present
// only when "@ID" or the asset statement gave one.
struct Operand {
  OperandKind kind = OperandKind::Expression;
  std::optional<uint32_t> id;  // "@ID": explicit record id, or the referenced id
  std::string text;            // file name, hex bytes or expression
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Holds the state of a single parse. The first pass fills files_, the symbol table and the layout;
// the second reads them while it appends ops, assets and keys, and may still add symbols. Each
// step returns false once fail has recorded an error, and nothing after it runs.
class SourceParser {
 public:
  SourceParser(std::string_view text, std::string display_name, std::string base_dir)
      : text_(text), name_(std::move(display_name)), base_(std::move(base_dir)) {}

  // A failed parse gives up content, map and texts but keeps the error and the inputs, so a caller
  // still learns which files were read. The default layout comes last because it is made from the
  // finished content.
  SourceResult run() {
    // 1. Lines into tokens; 2. declarations; 3. program, assets, timeline;
    // 4. checks that need the whole file.
    if (tokenize() && declarations() && body() && finish()) {
      if (!explicit_layout_) result_.content.layout = default_layout(result_.content);
    } else {
      result_.content = BlobContent{};
      result_.map = SourceMap{};
      result_.texts.clear();
    }
    // Moves the result out, so a parser is good for one run.
    return std::move(result_);
  }

  // Call it before run() so that the source stands ahead of the files it names in the list.
  void add_input(const std::string& path) { result_.inputs.push_back(path); }

 private:
  // Keeps the first error: a caller that fails again on the way out cannot replace the more exact
  // message. It returns false so that a bool step can end with "return fail(...)".
  bool fail(int line, const std::string& why) {
    if (result_.error.empty()) result_.error = name_ + ":" + std::to_string(line) + ": " + why;
    return false;
  }

  // ---- tokens -----------------------------------------------------------

  // The lexer's lines, each word's text taken out of its bytes; the first
  // malformed line stops the parse.
  bool tokenize() {
    for (const SourceLine& lexed : lex_source(text_)) {
      if (!lexed.error.empty()) return fail(lexed.number, lexed.error);
      // Dropping empty lines here is what lets symbols_block read tokens[0] of the lines ahead
      // without a test.
      if (lexed.words.empty()) continue;
      Line line;
      line.number = lexed.number;
      line.text = std::string(text_.substr(lexed.begin, lexed.comment - lexed.begin));
      // The column is counted from the line's begin, the same origin as line.text, so it can index
      // that text directly.
      for (const SourceWord& word : lexed.words)
        line.tokens.push_back({word_text(text_, word), word.quoted, word.begin - lexed.begin});
      lines_.push_back(std::move(line));
    }
    return true;
  }

  // ---- declarations -----------------------------------------------------

  bool declarations() {
    // An index loop, because symbols_block takes i by reference and moves it to its 'end' line;
    // the ++i here then steps past the block.
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      // A quoted first word is no declaration; body() refuses it with its own message.
      if (l.tokens.empty() || l.tokens[0].quoted) continue;
      // A copy, not a reference: symbols_block clears this line's tokens, and the word is still
      // compared after that call.
      const std::string word = l.tokens[0].text;
      if (word == "header" && !header(l)) return false;
      if (word == "sections" && !sections(l)) return false;
      if (word == "file" && !file(l)) return false;
      if (word == "symbols" && !symbols_block(i)) return false;
      if (word == "quiet" && !quiet(l)) return false;
    }
    return true;
  }

  bool header(const Line& l) {
    if (l.tokens.size() != 3) return fail(l.number, "header takes two 16-bit words");
    std::optional<uint64_t> a = parse_number(l.tokens[1].text, 0xFFFF);
    std::optional<uint64_t> b = parse_number(l.tokens[2].text, 0xFFFF);
    if (!a || !b) return fail(l.number, "header words must be numbers from 0 to 65535");
    // The casts lose nothing, since parse_number was given 0xFFFF as the limit.
    result_.content.header_word1 = uint16_t(*a), result_.content.header_word2 = uint16_t(*b);
    return true;
  }

  // quiet WARNING [NAME...]: a warning the maker knows of and keeps.
  bool quiet(const Line& l) {
    if (l.tokens.size() < 2) return fail(l.number, "quiet WARNING [NAME...]");
    SourceMap::Quiet q{l.tokens[1].text, {}, l.number};
    if (!is_warning_name(q.warning))
      return fail(l.number, "no warning is called '" + q.warning + "' (" + warning_names() + ")");
    // With no names after the warning the list stays empty, and the entry is recorded all the
    // same.
    for (size_t i = 2; i < l.tokens.size(); ++i) q.names.push_back(l.tokens[i].text);
    result_.map.quiet.push_back(std::move(q));
    return true;
  }

  bool sections(const Line& l) {
    if (explicit_layout_) return fail(l.number, "a second 'sections' line");
    // Set before the words are read, so a 'sections' line with nothing after it still counts as an
    // explicit, empty layout and run() does not put the default one in its place.
    explicit_layout_ = true;
    std::vector<Section>& layout = result_.content.layout;
    for (size_t i = 1; i < l.tokens.size(); ++i) {
      const std::string& w = l.tokens[i].text;
      Section s;
      if (w == "raw") {
        // The extra ++i consumes the file name, so a file called "ops" after 'raw' is not taken
        // for a section.
        if (++i >= l.tokens.size()) return fail(l.number, "'raw' needs a file");
        if (!read_input(l.tokens[i].text, l.number, s.raw)) return false;
      } else if (w == "ops" || w == "symbols" || w == "assets" || w == "timeline" || w == "tune") {
        s.kind = w == "ops"        ? SectionKind::Ops
                 : w == "symbols"  ? SectionKind::Symbols
                 : w == "assets"   ? SectionKind::Assets
                 : w == "timeline" ? SectionKind::Timeline
                                   : SectionKind::Tune;
        // Only the named kinds are tested for repeats; 'raw' may come several times, each with its
        // own bytes.
        for (const Section& other : layout)
          if (other.kind == s.kind) return fail(l.number, "section '" + w + "' listed twice");
      } else {
        return fail(l.number,
                    "unknown section '" + w + "' (ops, symbols, assets, timeline, tune or raw FILE)");
      }
      layout.push_back(std::move(s));
    }
    return true;
  }

  // Asked only from the second pass, when a 'sections' line has been read wherever it stands in
  // the file. Without such a line each kind is allowed.
  bool has_section(SectionKind kind) const {
    if (!explicit_layout_) return true;
    for (const Section& s : result_.content.layout)
      if (s.kind == kind) return true;
    return false;
  }

  // Declares the names in line order, so a name's position in the first block is its index. On
  // success i is left on the 'end' line. Each line it takes loses its tokens, or body() would read
  // the names as op statements.
  bool symbols_block(size_t& i) {
    int start = lines_[i].number;
    if (lines_[i].tokens.size() != 1)
      return fail(start, "'symbols' stands alone on its line; names follow, one a line");
    lines_[i].tokens.clear();  // consumed here; the second pass skips it
    for (++i; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      // Only a bare 'end' alone on its line closes the block; a quoted "end" is declared as a
      // name.
      if (!l.tokens[0].quoted && l.tokens[0].text == "end" && l.tokens.size() == 1) {
        lines_[i].tokens.clear();
        return true;
      }
      if (l.tokens.size() != 1)
        return fail(l.number, "one name a line in 'symbols' (quote names with spaces)");
      if (!declare_symbol(l.tokens[0].text, l.number)) return false;
      lines_[i].tokens.clear();
    }
    return fail(start, "'symbols' without 'end'");
  }

  // Appends without looking for an earlier use; callers that want one entry per name go through
  // intern.
  bool declare_symbol(const std::string& name, int line) {
    if (name.find('\0') != std::string::npos) return fail(line, "a name cannot hold a zero byte");
    // The test is on the size before the push: at 65,535 entries one more fits and gets index
    // 65535, at 65,536 the next index would no longer fit 16 bits.
    if (result_.content.symbols.size() > 0xFFFF) return fail(line, "more than 65,536 symbols");
    // emplace leaves an existing entry alone, so a repeated name takes a new place in the table
    // while lookups keep the first: after a, b, a the table has three entries and "a" still means
    // 0.
    symbol_index_.emplace(name, uint16_t(result_.content.symbols.size()));
    result_.content.symbols.push_back(name);
    return true;
  }

  // Reads and, for text, packs the file at its declaration, so a bad path is reported there even
  // if no op uses the file. No asset record is made yet; place_asset does that for each use.
  bool file(const Line& l) {
    if (l.tokens.size() != 5) return fail(l.number, "file NAME ID text|raw PATH");
    const std::string& name = l.tokens[1].text;
    // The empty test guards name[0], and the cast keeps isalpha defined for bytes above 127.
    if (name.empty() || !(std::isalpha(uint8_t(name[0])) || name[0] == '_') || l.tokens[1].quoted)
      return fail(l.number, "file names are words starting with a letter");
    if (files_.count(name)) return fail(l.number, "file '" + name + "' declared twice");
    std::optional<uint64_t> id = parse_number(l.tokens[2].text, 0xFFFFFFFF);
    if (!id) return fail(l.number, "file id must be a number from 0 to 4294967295");
    const std::string& mode = l.tokens[3].text;
    if (mode != "text" && mode != "raw")
      return fail(l.number, "file mode is 'text' or 'raw', not '" + mode + "'");
    FileAsset f;
    f.id = uint32_t(*id);
    if (!read_input(l.tokens[4].text, l.number, f.data)) return false;
    if (mode == "text") {
      std::optional<std::vector<uint8_t>> text = to_packed_text(
          {reinterpret_cast<const char*>(f.data.data()), f.data.size()});
      if (!text) return fail(l.number, l.tokens[4].text + " holds a zero byte; declare it raw");
      f.data = std::move(*text);
      // The file as read, kept for naming the shader that is its text.
      std::string_view packed(reinterpret_cast<const char*>(f.data.data()), f.data.size());
      // inputs.back() is the path that read_input above has just added; another read between the
      // two would pair the text with the wrong file.
      result_.texts.push_back({result_.inputs.back(), plain_text(packed)});
    }
    // Recorded before the move below empties f. The position in this list is the number file_index
    // hands out.
    result_.map.files.push_back({name, f.id, l.tokens[4].text, l.number});
    files_.emplace(name, std::move(f));
    return true;
  }

  // The first test looks at the path's spelling alone; the second resolves it on disk. The path is
  // added to the inputs only after a successful read, and in its joined form rather than the
  // resolved one.
  bool read_input(const std::string& path, int line, std::vector<uint8_t>& data) {
    if (!is_contained_path(path))
      return fail(line, "path '" + message_name(path) + "' must be relative and stay inside the source's folder");
    // With an empty base the path is used as written, relative to the working directory.
    std::string full = base_.empty() ? path : base_ + "/" + path;
    // The text stays inside the folder; a symlink there must too. The file
    // is resolved and checked first, and what was checked is what is read.
    std::string why;
    std::optional<std::string> resolved = resolved_inside(base_, full, why);
    // No resolved path means one of two things, told apart by why: with a reason the file could
    // not be resolved, without one it resolved to a place outside the folder.
    if (!resolved && !why.empty()) return fail(line, "cannot read " + message_name(path) + ": " + why);
    if (!resolved) return fail(line, "path '" + message_name(path) + "' resolves outside the source's folder");
    if (!read_input_file(*resolved, data, why))
      return fail(line, "cannot read " + message_name(path) + ": " + why);
    result_.inputs.push_back(full);
    return true;
  }

  // ---- names ------------------------------------------------------------

  // The index of a name, interned at the end of the table on first use.
  std::optional<uint16_t> intern(const std::string& name, int line) {
    // Finds names from 'symbols' blocks as well as those interned earlier in this pass, so a name
    // used twice gets one entry.
    auto it = symbol_index_.find(name);
    if (it != symbol_index_.end()) return it->second;
    if (!has_section(SectionKind::Symbols)) {
      fail(line, "name '" + name + "' needs a symbols section, which 'sections' leaves out");
      return std::nullopt;
    }
    if (!declare_symbol(name, line)) return std::nullopt;
    // declare_symbol appends, so the new name is the last entry.
    return uint16_t(result_.content.symbols.size() - 1);
  }

  // A name operand: a name, or %INDEX for a symbol by its index.
  std::optional<uint16_t> name_operand(const Token& t, int line) {
    // "%3" means symbol 3 and interns nothing. A quoted "%3" or a lone "%" is an ordinary name.
    if (!t.quoted && t.text.size() > 1 && t.text[0] == '%') {
      std::optional<uint64_t> index = parse_number(std::string_view(t.text).substr(1), 0xFFFF);
      if (!index) fail(line, "symbol index '" + t.text + "' must be %0 to %65535");
      return index ? std::optional<uint16_t>(uint16_t(*index)) : std::nullopt;
    }
    return intern(t.text, line);
  }

  // ---- assets -----------------------------------------------------------

  // Splits "TEXT@ID" (outside quotes and parentheses) into the text and the id.
  bool split_operand(std::string text, int line, Operand& op) {
    while (!text.empty() && is_space(text.back())) text.pop_back();
    int depth = 0;
    bool in_quote = false;
    size_t at = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // A quote after a backslash does not toggle, so an escaped quote stays within the quoted
      // part.
      if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_quote = !in_quote;
      if (in_quote) continue;
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      // The last '@' at depth 0 wins, and one inside parentheses belongs to the text: "f(a@1)@7"
      // splits into "f(a@1)" and id 7.
      if (c == '@' && depth == 0) at = i;
    }
    if (at != std::string::npos) {
      std::optional<uint64_t> id = parse_number(std::string_view(text).substr(at + 1), 0xFFFFFFFF);
      if (!id) return fail(line, "'" + text.substr(at) + "' is no asset id (0 to 4294967295)");
      op.id = uint32_t(*id);
      text.resize(at);
      while (!text.empty() && is_space(text.back())) text.pop_back();
    }
    // Nothing left before the '@' makes "@7" a reference to id 7; with no id either there is no
    // operand at all.
    if (text.empty()) {
      if (!op.id) return fail(line, "an asset is missing");
      op.kind = OperandKind::IdReference;
    } else if (text.rfind("bytes(", 0) == 0 && text.back() == ')') {
      // Takes off the six characters of "bytes(" and the closing parenthesis: "bytes(0A FF)" has
      // 12 characters, so 5 are kept, "0A FF".
      op.kind = OperandKind::Bytes, op.text = text.substr(6, text.size() - 7);
    } else if (files_.count(text)) {
      // The test for a declared file comes before the expression case, so a word that could be
      // both means the file.
      op.kind = OperandKind::File, op.text = text;
    } else {
      op.kind = OperandKind::Expression, op.text = text;
    }
    return true;
  }

  // Spaces are dropped before pairing, so "0A FF" and "0AF F" give the same two bytes. Empty text
  // gives no bytes and is no error.
  bool hex_bytes(const std::string& text, int line, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text) {
      if (is_space(c)) continue;
      if (!std::isxdigit(uint8_t(c))) return fail(line, "bytes(...) holds hex digits only");
      digits.push_back(c);
    }
    if (digits.size() % 2 != 0)
      return fail(line, "bytes(...) needs whole bytes (two hex digits each)");
    for (size_t i = 0; i < digits.size(); i += 2)
      out.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
  }

  // Appends the record an operand stands for (none for "@ID") and gives the
  // id the op stores. A record without an explicit id takes its entry index
  // in the asset list, where entry 0 is the placeholder.
  std::optional<uint32_t> place_asset(const Operand& op, int line) {
    std::vector<AssetRecord>& assets = result_.content.assets;
    // A reference adds no record; the op just stores the id as given.
    if (op.kind == OperandKind::IdReference) return *op.id;
    AssetRecord record;
    // Taken before the push, so the first record gets 1 and the second 2, matching entry indexes
    // that count the placeholder as 0.
    record.id = op.id ? *op.id : uint32_t(assets.size() + 1);
    if (op.kind == OperandKind::File) {
      const FileAsset& f = files_.at(op.text);
      // An id at the use wins over the id of the file's declaration; the entry index is not used
      // for files.
      record.id = op.id ? *op.id : f.id;
      // A copy, since several operands may name the same file and each one adds its own record.
      record.data = f.data;
    } else if (op.kind == OperandKind::Bytes) {
      if (!hex_bytes(op.text, line, record.data)) return std::nullopt;
    } else {
      std::string why;
      // Lets the expression compiler intern names as it meets them, so they enter the symbol table
      // in the order it asks for them.
      NameIndex names = [&](const std::string& name, std::string& error) {
        std::optional<uint16_t> index = intern(name, line);
        if (!index) error = "name '" + name + "' refused";
        return index;
      };
      std::optional<std::vector<uint8_t>> code = compile_expression(op.text, names, why);
      // A refused name has already set the error through intern, with the exact reason; only when
      // none is set is the compiler's own reason reported.
      if (!result_.error.empty()) return std::nullopt;
      // The comma matters: fail gives a bool, and returning that alone would convert to an
      // optional holding 0, which callers would take for a valid id.
      if (!code) return fail(line, "expression '" + op.text + "': " + why), std::nullopt;
      record.data = std::move(*code);
    }
    if (!has_section(SectionKind::Assets))
      return fail(line, "an asset needs the assets section"), std::nullopt;
    // Keeps the entry index, size() + 1, within 32 bits.
    if (assets.size() >= 0xFFFFFFFEu) return fail(line, "too many asset records"), std::nullopt;
    uint32_t id = record.id;
    // The record, its line and its file number are pushed together; the three lists stay parallel
    // only if nothing returns between them.
    assets.push_back(std::move(record));
    result_.map.asset_lines.push_back(line);
    result_.map.asset_files.push_back(op.kind == OperandKind::File ? file_index(op.text) : -1);
    return id;
  }

  // Declared names are unique, as file() refuses a second one, so the first match is the only one.
  int file_index(const std::string& name) const {
    const std::vector<SourceMap::FileDeclaration>& files = result_.map.files;
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].name == name) return int(i);
    return -1;
  }

  std::optional<uint32_t> asset_operand(const std::string& text, int line, bool file_like) {
    Operand op;
    if (!split_operand(text, line, op)) return std::nullopt;
    // With file_like set, "@ID" and bytes(...) still pass; just a text that would be compiled as
    // an expression is refused.
    if (file_like && op.kind == OperandKind::Expression)
      return fail(line, "'" + op.text + "' is not a declared file"), std::nullopt;
    return place_asset(op, line);
  }

  // The text after "=" up to the comment: the whole rest of the line.
  std::string rest_after(const Line& l, size_t equals) {
    // Cuts from the line as written instead of joining tokens, which would lose spacing and
    // quotes. With nothing after "=" the empty result makes split_operand report a missing asset.
    if (equals + 1 >= l.tokens.size()) return {};
    return l.text.substr(l.tokens[equals + 1].column);
  }

  // ---- program, assets, timeline ---------------------------------------

  bool body() {
    for (const Line& l : lines_) {
      // Lines of a 'symbols' block, emptied by the first pass.
      if (l.tokens.empty()) continue;
      const std::string& word = l.tokens[0].text;
      bool declaration =
          word == "header" || word == "sections" || word == "file" || word == "quiet";
      if (l.tokens[0].quoted)
        return fail(l.number, "a line starts with a statement word, not quoted text");
      if (declaration) continue;
      // Any other word is tried as an op name, so op_statement also reports misspelt statements.
      bool ok = word == "asset"       ? asset_statement(l)
                : word == "durations" ? durations(l)
                : word == "key"       ? key(l)
                : word == "tune"      ? tune(l)
                                      : op_statement(l);
      if (!ok) return false;
    }
    return true;
  }

  bool asset_statement(const Line& l) {
    if (l.tokens.size() < 4 || l.tokens[2].text != "=")
      return fail(l.number, "asset ID|auto = VALUE");
    Operand op;
    // The value may be a file name, bytes(...) or an expression. The id belongs before the "=", so
    // both forms with '@' are refused below.
    if (!split_operand(rest_after(l, 2), l.number, op)) return false;
    if (op.id && op.kind != OperandKind::IdReference)
      return fail(l.number, "give the id once, after 'asset'");
    if (op.kind == OperandKind::IdReference)
      return fail(l.number, "an asset statement holds data, not '@ID'");
    // With 'auto' op.id stays unset, and place_asset picks the id: the declared one for a file,
    // the entry index for the rest.
    if (l.tokens[1].text != "auto") {
      std::optional<uint64_t> id = parse_number(l.tokens[1].text, 0xFFFFFFFF);
      if (!id) return fail(l.number, "asset id must be 'auto' or a number from 0 to 4294967295");
      op.id = uint32_t(*id);
    }
    return place_asset(op, l.number).has_value();
  }

  // A float as written; a number too large for a float is refused rather
  // than read as infinity (the word "inf" is infinity).
  bool float_value(const Token& t, int line, uint32_t& bits) {
    char* end = nullptr;
    float v = std::strtof(t.text.c_str(), &end);
    // The end pointer must reach the end of the token, so "1.5x" is refused rather than read as
    // 1.5.
    if (t.text.empty() || end != t.text.c_str() + t.text.size())
      return fail(line, "'" + t.text + "' is no number");
    // strtof gives infinity for "1e99" too; only the written word has an 'i' in it. "nan" and
    // "inf" pass here, and durations refuses them itself.
    if (std::isinf(v) && t.text.find_first_of("iI") == std::string::npos)
      return fail(line, "'" + t.text + "' is too large for a float");
    bits = float_bits(v);
    return true;
  }

  // Each cue follows the one before: a duration is a finite number of
  // seconds, at least 0, and the running sum stays finite.
  bool durations(const Line& l) {
    if (!has_section(SectionKind::Timeline))
      return fail(l.number, "durations need the timeline section");
    TimelineContent& timeline = result_.content.timeline;
    for (size_t i = 1; i < l.tokens.size(); ++i) {
      uint32_t bits = 0;
      if (!float_value(l.tokens[i], l.number, bits)) return false;
      float v = bits_float(bits);
      const std::string text = "duration '" + l.tokens[i].text + "'";
      // Cue 0 is the start, so the first duration leads to cue 1. Counting what is stored carries
      // the number on over several 'durations' lines.
      size_t cue = timeline.durations.size() + 1;
      // Tested before the sign, because NaN compares false with 0 and would slip past that test.
      if (std::isnan(v)) return fail(l.number, text + " is not a number");
      if (std::isinf(v)) return fail(l.number, text + " is not finite");
      if (v < 0)
        return fail(l.number, text + " is negative: cue " + std::to_string(cue) +
                                  " would come before cue " + std::to_string(cue - 1));
      cue_time_ += v;
      // Finite durations can still add up to infinity: 3e38 twice passes the largest float, about
      // 3.4e38.
      if (std::isinf(cue_time_))
        return fail(l.number, "cue " + std::to_string(cue) + " lies beyond the largest float");
      timeline.durations.push_back(bits);
      result_.map.duration_lines.push_back(l.number);
    }
    return true;
  }

  // key TRACK cue N = VALUE [~]   or   key TRACK cue N = int VALUE
  bool key(const Line& l) {
    const std::vector<Token>& t = l.tokens;
    if (t.size() < 6 || t[2].text != "cue" || t[4].text != "=")
      return fail(l.number, "key TRACK cue N = VALUE [~]  or  key TRACK cue N = int VALUE");
    if (!has_section(SectionKind::Timeline))
      return fail(l.number, "keys need the timeline section");
    std::optional<uint64_t> cue = parse_number(t[3].text, 0xFFFF);
    if (!cue) return fail(l.number, "cue index must be a number from 0 to 65535");
    std::optional<uint16_t> track = name_operand(t[1], l.number);
    if (!track) return false;
    // Only noted here: the durations may stand further down, so the number of cues is known in
    // finish().
    cue_checks_.push_back({l.number, uint16_t(*cue)});
    if (t[5].text == "int") {
      // Seven words are the whole int form, "key TRACK cue N = int VALUE"; any other count leaves
      // v empty and ends in an error.
      std::optional<uint64_t> v =
          t.size() == 7 ? parse_number(t[6].text, 0xFFFFFFFF) : std::nullopt;
      if (t.size() == 8 && t[7].text == "~" && parse_number(t[6].text, 0xFFFFFFFF))
        return fail(l.number, "an int key does not ramp: it holds until the next key, so no "
                              "'~' follows it (a float key ramps)");
      if (!v) return fail(l.number, "an int key takes one number from 0 to 4294967295");
      result_.content.timeline.int_keys.push_back({uint16_t(*cue), *track, uint32_t(*v)});
      result_.map.int_key_lines.push_back(l.number);
      return true;
    }
    FloatKeyRecord k{uint16_t(*cue), *track, 0, 0};
    if (!float_value(t[5], l.number, k.bits)) return false;
    // The ramp mark is the one word allowed after the value; without it interpolate stays 0.
    if (t.size() == 7 && t[6].text == "~")
      k.interpolate = 1;
    else if (t.size() != 6)
      return fail(l.number, "only '~' may follow a key's value");
    result_.content.timeline.float_keys.push_back(k);
    result_.map.float_key_lines.push_back(l.number);
    return true;
  }

  // tune VOICE NOTE:UNITS... (tools/source/tune_statement.h)
  bool tune(const Line& l) {
    if (!has_section(SectionKind::Tune)) return fail(l.number, "a tune needs the tune section");
    std::vector<std::string> words;
    for (size_t i = 1; i < l.tokens.size(); ++i) words.push_back(l.tokens[i].text);
    // Adds to the tune content directly and answers with a reason, empty on success.
    std::string why = add_tune_statement(words, result_.content.tune);
    return why.empty() || fail(l.number, why);
  }

  // The flag byte after an op's operands: nothing (0), the word (1), or the
  // word and the stored byte.
  bool flag_byte(const Line& l, size_t at, const char* word, uint8_t& out) {
    // For a framebuffer texture, nothing gives 0, "flag" gives 1 and "flag 3" gives 3. The word
    // "flag" is accepted as well where the op has its own word, such as "screen". A word after the
    // byte is an error.
    const std::vector<Token>& t = l.tokens;
    out = 0;
    if (at >= t.size()) return true;
    if (t[at].text != word && t[at].text != "flag")
      return fail(l.number, "unexpected '" + t[at].text + "'");
    out = 1;
    if (at + 1 < t.size()) {
      std::optional<uint64_t> v = parse_number(t[at + 1].text, 0xFF);
      if (!v || at + 2 != t.size())
        return fail(l.number, "a flag byte is one number from 0 to 255");
      out = uint8_t(*v);
    }
    return true;
  }

  // A missing word and a bad number end in the same message, so callers need not check the count
  // first.
  bool slot(const Line& l, size_t at, uint16_t& out) {
    std::optional<uint64_t> v =
        at < l.tokens.size() ? parse_number(l.tokens[at].text, 0xFFFF) : std::nullopt;
    if (!v) return fail(l.number, "a resource slot is a number from 0 to 65535");
    out = uint16_t(*v);
    return true;
  }

  bool op_statement(const Line& l) {
    const OpInfo* info = op_info_by_name(l.tokens[0].text);
    if (info == nullptr)
      return fail(l.number, "unknown statement or op '" + l.tokens[0].text + "'");
    if (!has_section(SectionKind::Ops)) return fail(l.number, "ops need the ops section");
    OpCode op;
    op.encoding = info->encoding;
    // The op is stored only after its operands succeed, and its line goes with it, so op_lines[i]
    // stays the line of op i.
    if (!op_operands(l, *info, op)) return false;
    result_.content.ops.push_back(op);
    result_.map.op_lines.push_back(l.number);
    return true;
  }

  // The count includes the op's own word.
  bool expect_count(const Line& l, size_t count, const char* usage) {
    return l.tokens.size() == count || fail(l.number, std::string("usage: ") + usage);
  }

  bool op_operands(const Line& l, const OpInfo& info, OpCode& op) {
    const std::vector<Token>& t = l.tokens;
    std::optional<uint32_t> a, b;
    std::optional<uint16_t> name;
    switch (info.shape()) {
      case OpShape::None:
        return expect_count(l, 1, info.name);
      case OpShape::Name:
        if (!expect_count(l, 2, (std::string(info.name) + " NAME").c_str())) return false;
        if (!(name = name_operand(t[1], l.number))) return false;
        op.index = *name;
        return true;
      case OpShape::TwoAssets:
        if (!expect_count(l, 3, "program VERTEX FRAGMENT")) return false;
        // The || runs left to right, so the vertex record is placed before the fragment record;
        // swapping the calls would change record order and automatic ids.
        if (!(a = asset_operand(t[1].text, l.number, true)) ||
            !(b = asset_operand(t[2].text, l.number, true)))
          return false;
        op.asset_a = *a, op.asset_b = *b;
        return true;
      case OpShape::NameAsset:
        if (t.size() < 4 || t[2].text != "=")
          return fail(l.number, std::string("usage: ") + info.name + " NAME = EXPRESSION");
        // The expression's names come before the op's own name.
        if (!(a = asset_operand(rest_after(l, 2), l.number, false))) return false;
        if (!(name = name_operand(t[1], l.number))) return false;
        op.index = *name, op.asset_a = *a;
        return true;
      case OpShape::Texture:
        if (t.size() < 3) return fail(l.number, "usage: texture SLOT IMAGE [flag [BYTE]]");
        // The slot is checked first, so a bad one fails before the image adds a record.
        if (!slot(l, 1, op.index) || !(a = asset_operand(t[2].text, l.number, true))) return false;
        op.asset_a = *a;
        return flag_byte(l, 3, "flag", op.flag_byte);
      case OpShape::BindFramebuffer:
        if (t.size() < 2) return fail(l.number, "usage: bind_framebuffer SLOT [screen [BYTE]]");
        return slot(l, 1, op.index) && flag_byte(l, 2, "screen", op.flag_byte);
      case OpShape::FramebufferTexture:
        if (t.size() < 4)
          return fail(l.number,
                      "usage: framebuffer_texture SLOT EXPRESSION EXPRESSION [flag [BYTE]]");
        if (!slot(l, 1, op.index) || !(a = asset_operand(t[2].text, l.number, false)) ||
            !(b = asset_operand(t[3].text, l.number, false)))
          return false;
        op.asset_a = *a, op.asset_b = *b;
        return flag_byte(l, 4, "flag", op.flag_byte);
      case OpShape::Framebuffer:
        return framebuffer(l, op);
    }
    return false;
  }

  // framebuffer SLOT WIDTH HEIGHT formats F0 F1 F2 F3 [spare S T0 T1]
  bool framebuffer(const Line& l, OpCode& op) {
    const std::vector<Token>& t = l.tokens;
    // Nine words without the spare part, thirteen with it: the word 'spare' and its three bytes.
    if ((t.size() != 9 && t.size() != 13) || t[4].text != "formats" ||
        (t.size() == 13 && t[9].text != "spare"))
      return fail(l.number,
                  "usage: framebuffer SLOT WIDTH HEIGHT formats F0 F1 F2 F3 [spare S T0 T1]");
    if (!slot(l, 1, op.index)) return false;
    std::optional<uint32_t> w = asset_operand(t[2].text, l.number, false);
    // The height is placed only after the width succeeded, which fixes the order of their two
    // records.
    std::optional<uint32_t> h = w ? asset_operand(t[3].text, l.number, false) : std::nullopt;
    if (!h) return false;
    op.asset_a = *w, op.asset_b = *h;
    uint8_t* bytes[] = {&op.formats[0], &op.formats[1], &op.formats[2], &op.formats[3],
                        &op.spare,      &op.tail[0],    &op.tail[1]};
    // Word positions matching bytes[] one to one. Position 9 is missing because it is the word
    // 'spare'. With nine words the loop stops at position 10, and spare and tail keep their
    // defaults.
    size_t positions[] = {5, 6, 7, 8, 10, 11, 12};
    for (size_t i = 0; i < 7 && positions[i] < t.size(); ++i) {
      std::optional<uint64_t> v = parse_number(t[positions[i]].text, 0xFF);
      if (!v) return fail(l.number, "format and spare bytes are numbers from 0 to 255");
      *bytes[i] = uint8_t(*v);
    }
    return true;
  }

  bool finish() {
    // Each duration adds one cue to cue 0: two durations give cues 0 to 2, and a key at cue 3 is
    // refused. The checks run in file order, so the first bad key is the one reported.
    size_t cues = result_.content.timeline.durations.size() + 1;
    for (auto [line, cue] : cue_checks_)
      if (cue >= cues)
        return fail(line, "cue " + std::to_string(cue) +
                              " does not exist: the durations give cues 0 to " +
                              std::to_string(cues - 1));
    return true;
  }

  // A view: the caller's text must live until run() returns.
  std::string_view text_;
  std::string name_;
  std::string base_;
  std::vector<Line> lines_;
  bool explicit_layout_ = false;
  std::map<std::string, FileAsset> files_;
  std::map<std::string, uint16_t> symbol_index_;  // name -> first index
  // Line and cue index of each key, tested in finish().
  std::vector<std::pair<int, uint16_t>> cue_checks_;
  float cue_time_ = 0.0f;  // the last cue's time, summed as the reader sums it
  SourceResult result_;
};

// Windows paths may separate folders with either slash.
#if defined(_WIN32)
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// "a/b.qzp" gives "a" and "b.qzp" gives an empty folder. For "/b.qzp" the slash itself is kept,
// since an empty result would mean the working directory.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of(kFolderSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// Judges the spelling alone and does not touch the disk. Backslashes and colons are refused on
// each platform, so a source accepted on one is not refused on another for its paths.
bool is_contained_path(std::string_view path) {
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string_view::npos ||
      path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    return false;
  // Folders below the base so far. "a/../b" goes 1, 0, 1 and passes; "a/../../b" reaches -1 and
  // fails at once, even though a later part would bring the count back up.
  int depth = 0;
  size_t start = 0;
  // The <= admits start == size after a trailing slash, where the part is empty and leaves the
  // depth alone.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.size() - start : slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A depth of 0, as for "." or "a/..", names the base folder itself and no file in it.
  return depth > 0;
}

// The display name only appears in messages; files are looked up from base_dir. The inputs hold
// just the files the source names.
SourceResult parse_source_text(std::string_view text, const std::string& display_name,
                               const std::string& base_dir) {
  return SourceParser(text, display_name, base_dir).run();
}

SourceResult parse_source_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_input_file(path, bytes, why)) {
    SourceResult r;
    // No line number here, as no line was read; the inputs stay empty too.
    r.error = message_name(path) + ": cannot read: " + why;
    return r;
  }
  // A named copy that outlives the parser, which only keeps a view of it.
  std::string text(bytes.begin(), bytes.end());
  SourceParser parser(text, message_name(path), folder_of(path));
  parser.add_input(path);
  return parser.run();
}

}  // namespace qz::source
