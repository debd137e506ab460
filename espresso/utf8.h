// Validation of symbol texts that expressions name: a well-formed UTF-8
// sequence, without overlong forms, surrogates or code points past U+10FFFF.
#pragma once

#include <string_view>

namespace qz {

bool is_valid_utf8(std::string_view text);

}  // namespace qz
