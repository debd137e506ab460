// The packed-text form of a text file: CR LF line ends and one closing zero
// byte, the form the GL compile reads. The packer writes it, --minify
// rewrites it and the unpacker reads it back; this is its one definition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::source {

// `text` packed: a CR put before every LF that has none, and a closing zero.
// Empty when the text holds a zero byte, which a packed text cannot carry.
std::optional<std::vector<uint8_t>> to_packed_text(std::string_view text);

// Whether `data` is a packed text that plain_text gives back exactly: a
// closing zero, no other zero, every LF after a CR and every CR before an LF.
// A lone CR fails, since plain_text drops it and the text would then pack to
// other bytes.
bool is_packed_text(const std::vector<uint8_t>& data);

// `text` without its carriage returns and closing zero bytes: a packed text
// as the file it came from reads.
std::string plain_text(std::string_view text);

}  // namespace qz::source
