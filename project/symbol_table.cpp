// The "SYBO" section and name lookup. The stored text is kept with one guard
// NUL after it, so no lookup can run past the table, whatever the offsets say.
#include <algorithm>
#include <cstring>

#include "project/blob_reader.h"
#include "project/project_model.h"

namespace qz {
namespace {

// The empty text for tables that hold no text at all.
constexpr char kEmptyText[1] = {0};

}  // namespace

SymbolTable read_symbol_section(BlobReader& reader) {
  reader.discard(4);  // the section length; L and N give the end
  SymbolTable table;
  uint32_t text_length = reader.read_u32();
  std::span<const uint8_t> text = reader.read_bytes(text_length);  // checked before copying
  table.text.assign(text.begin(), text.end());
  table.text.push_back(0);  // the guard
  uint32_t count = reader.read_u32();
  // The count is only trusted as far as the bytes that hold the offsets exist.
  table.offsets.reserve(std::min<uint64_t>(count, reader.remaining() / 4));
  for (uint32_t i = 0; i < count; ++i) table.offsets.push_back(reader.read_u32());
  return table;
}

SymbolView view_of(const SymbolTable& table) {
  if (table.text_length() == 0) return SymbolView{nullptr, 0, table.offsets};
  return SymbolView{table.text.data(), table.text_length(), table.offsets};
}

const char* text_at_offset(const SymbolView& symbols, uint32_t offset) {
  if (symbols.length == 0 || symbols.text == nullptr) return kEmptyText;
  // An offset at or past the end names the guard NUL: the empty text, at
  // an address inside the table.
  if (offset >= symbols.length) offset = symbols.length;
  return reinterpret_cast<const char*>(symbols.text + offset);
}

const char* symbol_text(const SymbolView& symbols, uint16_t index) {
  // An index beyond the count reads the first name, at offset 0.
  uint32_t offset = index < symbols.offsets.size() ? symbols.offsets[index] : 0;
  return text_at_offset(symbols, offset);
}

std::string_view symbol_name(const SymbolView& symbols, uint16_t index, size_t max_bytes) {
  const char* text = symbol_text(symbols, index);
  // Bytes readable from `text` up to and including the table's guard NUL;
  // the scan never looks further, whatever max_bytes allows.
  size_t readable = 1;
  if (text != kEmptyText) {
    readable = size_t(reinterpret_cast<const char*>(symbols.text) + symbols.length - text) + 1;
  }
  const void* nul = std::memchr(text, 0, std::min(max_bytes, readable));
  size_t length = nul != nullptr ? size_t(static_cast<const char*>(nul) - text) : max_bytes;
  return std::string_view(text, length);
}

}  // namespace qz
