// The token reader and the encoding walk, both driven by the table of codes:
// a known code is followed by its operand, every other byte is the no-op code
// 256 and consumes only itself.
#include "espresso/espresso.h"
#include "project/blob_reader.h"

namespace qz {

ExprToken next_token(BlobReader& reader) {
  if (reader.position() >= reader.size()) return ExprToken{};  // class 5: end of data
  uint8_t byte = reader.read_u8();
  const ExprCodeInfo* info = find_expr_code(byte);
  if (info == nullptr) return ExprToken{kCodeUnknown, kClassOperator, 0, 0};
  ExprToken token{byte, info->klass, 0, 0};
  if (info->operand_bytes == 4) token.operand32 = reader.read_u32();
  if (info->operand_bytes == 2) token.operand16 = reader.read_u16();
  return token;
}

void prescan(std::span<const uint8_t> code) {
  // Walks past kCodeEnd too: every operand anywhere in the bytes must be whole.
  BlobReader reader(code);
  while (reader.position() < reader.size()) {
    const ExprCodeInfo* info = find_expr_code(reader.read_u8());
    if (info != nullptr) reader.discard(info->operand_bytes);
  }
}

}  // namespace qz
