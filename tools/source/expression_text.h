// Expression assets written as text: literals, variable names, sync(track),
// syncInt(track) and infix arithmetic, compiled into the postfix byte code
// the evaluator runs, and byte code printed back as such text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/source_lexer.h"  // quote(), as every quoted word is written

namespace qz::source {

// Gives the symbol index of a name, interning it when the caller allows;
// nullopt refuses the name (the compile then fails with `error` set by it).
using NameIndex =
    std::function<std::optional<uint16_t>(const std::string& name, std::string& error)>;

// Compiles `text` (see docs/project-format.md) into byte code ending in 0xFF.
// On failure returns nullopt and says why in `error`.
std::optional<std::vector<uint8_t>> compile_expression(std::string_view text,
                                                       const NameIndex& names, std::string& error);

// The text of `code`, when it is byte code that compile_expression writes
// exactly so: the text compiles back to the same bytes, each name taking the
// first index that carries it in `names`. Otherwise nullopt.
std::optional<std::string> decompile_expression(const std::vector<uint8_t>& code,
                                                const std::vector<std::string>& names);

// A name as a bare word when it reads back as itself in an expression
// ("cam0", "viewport.x"), otherwise quoted ("\"Grid_00/00\"").
std::string expression_name_text(const std::string& name);

}  // namespace qz::source
