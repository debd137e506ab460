// The encoding bytes of the "OPse" section, one per op kind (made from the
// list in project/op_kinds.h), and the operands that follow each. Its operand
// layouts are the one description of an op's bytes, shared by the reader and
// the packer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "project/op_kinds.h"
#include "project/project_model.h"

namespace qz {

// The encoding byte of each kind, as kEnc followed by the kind's name.
enum OpEncoding : uint8_t {
#define QZ_OP_ENCODING(kind, byte, word, shape, exprs) kEnc##kind = byte,
  QZ_OP_KINDS(QZ_OP_ENCODING)
#undef QZ_OP_ENCODING
};

// One operand of an op, big-endian, with no alignment.
enum class OpOperand : uint8_t {
  Index,        // u16: label, symbol or resource slot
  AssetA,       // u32: first asset id
  AssetB,       // u32: second asset id
  FlagIfOne,    // byte: the flag, true only for the value 1
  FlagNonZero,  // byte: the flag, true for any value but 0
  Spare,        // byte: read and ignored (an attachment count, implied by the formats)
  Formats,      // 4 bytes: attachment format codes
  Tail,         // 2 bytes: read and ignored
};

struct OpShapeOperands {
  OpShape shape;
  uint8_t count;                       // operands in use
  std::array<OpOperand, 6> operands;  // in stream order
};

inline constexpr OpShapeOperands kOpShapes[] = {
    {OpShape::None, 0, {}},
    {OpShape::Name, 1, {OpOperand::Index}},
    {OpShape::TwoAssets, 2, {OpOperand::AssetA, OpOperand::AssetB}},
    {OpShape::NameAsset, 2, {OpOperand::Index, OpOperand::AssetA}},
    {OpShape::Texture, 3, {OpOperand::Index, OpOperand::AssetA, OpOperand::FlagIfOne}},
    {OpShape::Framebuffer,
     6,
     {OpOperand::Index, OpOperand::AssetA, OpOperand::AssetB, OpOperand::Spare, OpOperand::Formats,
      OpOperand::Tail}},
    {OpShape::BindFramebuffer, 2, {OpOperand::FlagNonZero, OpOperand::Index}},
    {OpShape::FramebufferTexture,
     4,
     {OpOperand::Index, OpOperand::FlagNonZero, OpOperand::AssetA, OpOperand::AssetB}},
};

static_assert([] {
  for (size_t i = 0; i < std::size(kOpShapes); ++i) {
    if (size_t(kOpShapes[i].shape) != i) return false;  // operands_of indexes by shape
  }
  return true;
}());

struct OpEncodingInfo {
  OpEncoding encoding;
  OpKind kind;
  OpShape shape;
};

// Every kind's encoding and operand layout, in OpKind order.
inline constexpr OpEncodingInfo kOpEncodings[] = {
#define QZ_OP_ENCODING_ROW(kind, byte, word, shape, exprs) \
  {kEnc##kind, OpKind::kind, OpShape::shape},
    QZ_OP_KINDS(QZ_OP_ENCODING_ROW)
#undef QZ_OP_ENCODING_ROW
};
static_assert(std::size(kOpEncodings) == kOpKindCount);

// The reader finds a kind by its byte and ends the section at 0x00: every
// byte must be some other byte than 0x00 and any other kind's.
static_assert([] {
  for (size_t i = 0; i < kOpKindCount; ++i) {
    if (kOpEncodings[i].encoding == 0x00 || size_t(kOpEncodings[i].kind) != i) return false;
    for (size_t j = 0; j < i; ++j) {
      if (kOpEncodings[j].encoding == kOpEncodings[i].encoding) return false;
    }
  }
  return true;
}());

// The entry of an encoding byte, or null for a byte that is no op.
constexpr const OpEncodingInfo* find_op_encoding(uint8_t byte) {
  for (const OpEncodingInfo& info : kOpEncodings) {
    if (info.encoding == byte) return &info;
  }
  return nullptr;
}

// The shape of a kind; None for a number that is no kind.
constexpr OpShape op_shape(uint8_t kind) {
  return kind < kOpKindCount ? kOpEncodings[kind].shape : OpShape::None;
}

// True for the shapes whose index operand is a symbol (a label, uniform or
// variable name) rather than a resource slot.
constexpr bool names_symbol(OpShape shape) {
  return shape == OpShape::Name || shape == OpShape::NameAsset;
}

// True for the shapes whose index operand is a resource slot.
constexpr bool index_is_slot(OpShape shape) {
  return shape == OpShape::Texture || shape == OpShape::Framebuffer ||
         shape == OpShape::BindFramebuffer || shape == OpShape::FramebufferTexture;
}

// The operands of a shape, in stream order.
constexpr std::span<const OpOperand> operands_of(OpShape shape) {
  const OpShapeOperands& s = kOpShapes[size_t(shape)];
  return std::span<const OpOperand>(s.operands.data(), s.count);
}

}  // namespace qz
