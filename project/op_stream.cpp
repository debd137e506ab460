// The "OPse" section: one encoding byte per op, then its operands. A byte
// outside the encoding table ends the section (a well-formed one ends in 0x00).
#include <cstdint>

#include "project/blob_reader.h"
#include "project/op_encoding.h"
#include "project/project_model.h"

namespace qz {
namespace {

uint32_t format_code(uint8_t byte) { return byte >= 1 && byte <= 3 ? byte : 0; }

// Reads the operands of the op encoded by `code` into `op`; false when `code`
// is not an op encoding.
bool read_op(BlobReader& r, uint8_t code, OpRecord& op) {
  const OpEncodingInfo* info = find_op_encoding(code);
  if (info == nullptr) return false;
  op.kind = uint8_t(info->kind);
  for (OpOperand operand : operands_of(info->shape)) {
    switch (operand) {
      case OpOperand::Index: op.index = r.read_u16(); break;
      case OpOperand::AssetA: op.asset_a = r.read_u32(); break;
      case OpOperand::AssetB: op.asset_b = r.read_u32(); break;
      case OpOperand::FlagIfOne: op.flag = r.read_u8() == 1 ? 1 : 0; break;
      case OpOperand::FlagNonZero: op.flag = r.read_u8() != 0 ? 1 : 0; break;
      case OpOperand::Spare: r.read_u8(); break;
      case OpOperand::Formats:
        for (uint32_t& f : op.formats) f = format_code(r.read_u8());
        break;
      case OpOperand::Tail: r.read_u16(); break;
    }
  }
  return true;
}

}  // namespace

void read_op_section(BlobReader& reader, std::vector<OpRecord>& ops) {
  uint32_t length = reader.read_u32();
  uint64_t end = reader.position() + length;
  while (reader.position() < end) {
    OpRecord op;
    // An op whose operands run past the section end is still read whole.
    if (!read_op(reader, reader.read_u8(), op)) return;
    ops.push_back(op);
  }
}

}  // namespace qz
