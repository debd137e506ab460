// The encoding bytes of the "OPse" section, one per op kind. They are not the
// OpKind values; this table is the one mapping, shared by the reader and the
// packer.
#pragma once

#include <cstdint>

namespace qz {

enum OpEncoding : uint8_t {
  kEncEnter = 0xE0,               // no operands
  kEncLeave = 0xE1,               // no operands
  kEncCall = 0xE2,                // u16 label
  kEncLabel = 0xE3,               // u16 label
  kEncMarker = 0x01,              // u16 symbol
  kEncProgram = 0x03,             // u32 vertex, u32 fragment
  kEncUniformFloat = 0x02,        // u16 name, u32 expression
  kEncUniformInt = 0x06,          // u16 name, u32 expression
  kEncSetFloat = 0x07,            // u16 name, u32 expression
  kEncSetInt = 0x08,              // u16 name, u32 expression
  kEncQuad = 0x04,                // no operands
  kEncTexture = 0x05,             // u16 slot, u32 image, byte flag
  kEncFramebuffer = 0x09,         // u16 slot, u32 w, u32 h, byte, 4 formats, 2 bytes
  kEncBindFramebuffer = 0x10,     // byte flag, u16 slot
  kEncFramebufferTexture = 0x11,  // u16 slot, byte flag, u32, u32
  kEncNop = 0xFE,                 // no operands
};

}  // namespace qz
