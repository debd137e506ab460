// The encoding bytes of the "OPse" section, one per op kind, and the operands
// that follow each. The bytes are not the OpKind values; this table is the
// one mapping, and its operand layouts are the one description of an op's
// bytes, shared by the reader and the packer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "project/project_model.h"

namespace qz {

enum OpEncoding : uint8_t {
  kEncEnter = 0xE0,
  kEncLeave = 0xE1,
  kEncCall = 0xE2,
  kEncLabel = 0xE3,
  kEncMarker = 0x01,
  kEncProgram = 0x03,
  kEncUniformFloat = 0x02,
  kEncUniformInt = 0x06,
  kEncSetFloat = 0x07,
  kEncSetInt = 0x08,
  kEncQuad = 0x04,
  kEncTexture = 0x05,
  kEncFramebuffer = 0x09,
  kEncBindFramebuffer = 0x10,
  kEncFramebufferTexture = 0x11,
  kEncNop = 0xFE,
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

// The operand layouts that ops share.
enum class OpShape : uint8_t {
  None,
  Name,
  TwoAssets,
  NameAsset,
  Texture,
  Framebuffer,
  BindFramebuffer,
  FramebufferTexture,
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

// The sixteen ops, in OpKind order.
inline constexpr OpEncodingInfo kOpEncodings[] = {
    {kEncEnter, OpKind::Enter, OpShape::None},
    {kEncLeave, OpKind::Leave, OpShape::None},
    {kEncCall, OpKind::Call, OpShape::Name},
    {kEncLabel, OpKind::Label, OpShape::Name},
    {kEncMarker, OpKind::Marker, OpShape::Name},
    {kEncProgram, OpKind::Program, OpShape::TwoAssets},
    {kEncUniformFloat, OpKind::UniformFloat, OpShape::NameAsset},
    {kEncUniformInt, OpKind::UniformInt, OpShape::NameAsset},
    {kEncSetFloat, OpKind::SetFloat, OpShape::NameAsset},
    {kEncSetInt, OpKind::SetInt, OpShape::NameAsset},
    {kEncQuad, OpKind::Quad, OpShape::None},
    {kEncTexture, OpKind::Texture, OpShape::Texture},
    {kEncFramebuffer, OpKind::Framebuffer, OpShape::Framebuffer},
    {kEncBindFramebuffer, OpKind::BindFramebuffer, OpShape::BindFramebuffer},
    {kEncFramebufferTexture, OpKind::FramebufferTexture, OpShape::FramebufferTexture},
    {kEncNop, OpKind::Nop, OpShape::None},
};
static_assert(std::size(kOpEncodings) == 16);

// The entry of an encoding byte, or null for a byte that is no op.
constexpr const OpEncodingInfo* find_op_encoding(uint8_t byte) {
  for (const OpEncodingInfo& info : kOpEncodings) {
    if (info.encoding == byte) return &info;
  }
  return nullptr;
}

// The operands of a shape, in stream order.
constexpr std::span<const OpOperand> operands_of(OpShape shape) {
  const OpShapeOperands& s = kOpShapes[size_t(shape)];
  return std::span<const OpOperand>(s.operands.data(), s.count);
}

}  // namespace qz
