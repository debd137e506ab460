// The token reader and the encoding walk. Twenty code bytes are known; every
// other byte is the no-op code 256 and consumes only itself.
#include "common/fatal.h"
#include "espresso/espresso.h"
#include "project/blob_reader.h"

namespace qz {
namespace {

bool is_known_code(uint8_t code) {
  switch (code) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0xFD:
    case 0xFE:
    case 0xFF: return true;
    default: return false;
  }
}

}  // namespace

ExprToken next_token(BlobReader& reader) {
  if (reader.position() >= reader.size()) return ExprToken{};  // class 5: end of data
  uint8_t code = reader.read_u8();
  switch (code) {
    case 0x01: return ExprToken{code, kClassInt, 0, reader.read_u32()};
    case 0x02: return ExprToken{code, kClassFloat, 0, reader.read_u32()};
    case 0x03: return ExprToken{code, kClassSymbol, reader.read_u16(), 0};
    case 0x04: return ExprToken{code, kClassVariable, reader.read_u16(), 0};
    default:
      return ExprToken{uint16_t(is_known_code(code) ? code : kCodeUnknown), kClassOperator, 0, 0};
  }
}

void prescan(std::span<const uint8_t> code) {
  // Walks past 0xFF too: every operand anywhere in the bytes must be whole.
  BlobReader reader(code);
  while (reader.position() < reader.size()) {
    uint8_t c = reader.read_u8();
    if (c == 0x01 || c == 0x02) reader.discard(4);
    if (c == 0x03 || c == 0x04) reader.discard(2);
  }
}

}  // namespace qz
