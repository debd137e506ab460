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
  auto kind = [&op](OpKind k) { op.kind = uint8_t(k); };
  switch (code) {
    case kEncEnter: kind(OpKind::Enter); return true;
    case kEncLeave: kind(OpKind::Leave); return true;
    case kEncCall:
      kind(OpKind::Call);
      op.index = r.read_u16();
      return true;
    case kEncLabel:
      kind(OpKind::Label);
      op.index = r.read_u16();
      return true;
    case kEncMarker:
      kind(OpKind::Marker);
      op.index = r.read_u16();
      return true;
    case kEncProgram:
      kind(OpKind::Program);
      op.asset_a = r.read_u32();
      op.asset_b = r.read_u32();
      return true;
    case kEncUniformFloat:
    case kEncUniformInt:
    case kEncSetFloat:
    case kEncSetInt:
      // A name symbol and one expression: uniforms and variables alike.
      kind(code == kEncUniformFloat ? OpKind::UniformFloat
           : code == kEncUniformInt ? OpKind::UniformInt
           : code == kEncSetFloat   ? OpKind::SetFloat
                                    : OpKind::SetInt);
      op.index = r.read_u16();
      op.asset_a = r.read_u32();
      return true;
    case kEncQuad: kind(OpKind::Quad); return true;
    case kEncTexture:
      kind(OpKind::Texture);
      op.index = r.read_u16();
      op.asset_a = r.read_u32();
      op.flag = r.read_u8() == 1 ? 1 : 0;  // only the value 1 is true here
      return true;
    case kEncFramebuffer:
      kind(OpKind::Framebuffer);
      op.index = r.read_u16();
      op.asset_a = r.read_u32();
      op.asset_b = r.read_u32();
      r.read_u8();  // attachment count, implied by the formats
      for (uint32_t& f : op.formats) f = format_code(r.read_u8());
      r.read_u16();  // reserved
      return true;
    case kEncBindFramebuffer:
      kind(OpKind::BindFramebuffer);
      op.flag = r.read_u8() != 0 ? 1 : 0;
      op.index = r.read_u16();
      return true;
    case kEncFramebufferTexture:
      kind(OpKind::FramebufferTexture);
      op.index = r.read_u16();
      op.flag = r.read_u8() != 0 ? 1 : 0;
      op.asset_a = r.read_u32();
      op.asset_b = r.read_u32();
      return true;
    case kEncNop: kind(OpKind::Nop); return true;
    default: return false;
  }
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
