// Every op kind, once: its OpKind value (its row in the list), the byte that
// encodes it in the "OPse" section, its word in project source, the layout of
// its operands and which of them are expressions. OpKind, the encoding table
// (project/op_encoding.h), the engine's kind names and the source's words are
// made from this list, so a kind of an existing shape is added with one row
// here, its plug-in and its place in the registry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// The operand layouts that ops share; the operands of each, in stream order,
// are in project/op_encoding.h.
enum class OpShape : uint8_t {
  None,
  Name,                // u16 symbol
  TwoAssets,           // u32, u32
  NameAsset,           // u16 symbol, u32
  Texture,             // u16 slot, u32 image, flag byte
  Framebuffer,         // u16 slot, u32, u32, spare byte, 4 format bytes, 2 tail bytes
  BindFramebuffer,     // flag byte, u16 slot
  FramebufferTexture,  // u16 slot, flag byte, u32, u32
};

// Which asset operands name an expression that the op evaluates each time it
// runs (a Program's shaders and a Texture's image are plain assets).
enum class OpExprs : uint8_t {
  None = 0,
  A = 1,   // asset_a
  AB = 3,  // asset_a and asset_b
};

constexpr bool evaluates_a(OpExprs e) { return (uint8_t(e) & 1) != 0; }
constexpr bool evaluates_b(OpExprs e) { return (uint8_t(e) & 2) != 0; }

// The encoding bytes are not the OpKind values; this list is the one mapping.
// No kind is encoded as 0x00, the byte that ends a well-formed op section.
//
//  kind                byte  source word            shape               expressions
#define QZ_OP_KINDS(X)                                                                     \
  X(Enter,              0xE0, "enter",               None,               None)            \
  X(Leave,              0xE1, "leave",               None,               None)            \
  X(Call,               0xE2, "call",                Name,               None)            \
  X(Label,              0xE3, "label",               Name,               None)            \
  X(Marker,             0x01, "marker",              Name,               None)            \
  X(Program,            0x03, "program",             TwoAssets,          None)            \
  X(UniformFloat,       0x02, "uniform_float",       NameAsset,          A)               \
  X(UniformInt,         0x06, "uniform_int",         NameAsset,          A)               \
  X(SetFloat,           0x07, "set_float",           NameAsset,          A)               \
  X(SetInt,             0x08, "set_int",             NameAsset,          A)               \
  X(Quad,               0x04, "quad",                None,               None)            \
  X(Texture,            0x05, "texture",             Texture,            None)            \
  X(Framebuffer,        0x09, "framebuffer",         Framebuffer,        AB)              \
  X(BindFramebuffer,    0x10, "bind_framebuffer",    BindFramebuffer,    None)            \
  X(FramebufferTexture, 0x11, "framebuffer_texture", FramebufferTexture, AB)              \
  X(Nop,                0xFE, "nop",                 None,               None)

enum class OpKind : uint8_t {
#define QZ_OP_KIND_VALUE(kind, byte, word, shape, exprs) kind,
  QZ_OP_KINDS(QZ_OP_KIND_VALUE)
#undef QZ_OP_KIND_VALUE
};

#define QZ_OP_KIND_ONE(kind, byte, word, shape, exprs) +1
constexpr size_t kOpKindCount = 0 QZ_OP_KINDS(QZ_OP_KIND_ONE);
#undef QZ_OP_KIND_ONE

// The columns as tables indexed by kind. Each is its own array so that a
// program keeps only the columns it reads (the show reads no source word).
inline constexpr const char* kOpKindNames[] = {
#define QZ_OP_KIND_NAME(kind, byte, word, shape, exprs) #kind,
    QZ_OP_KINDS(QZ_OP_KIND_NAME)
#undef QZ_OP_KIND_NAME
};

inline constexpr const char* kOpWords[] = {
#define QZ_OP_KIND_WORD(kind, byte, word, shape, exprs) word,
    QZ_OP_KINDS(QZ_OP_KIND_WORD)
#undef QZ_OP_KIND_WORD
};

inline constexpr OpExprs kOpExprs[] = {
#define QZ_OP_KIND_EXPRS(kind, byte, word, shape, exprs) OpExprs::exprs,
    QZ_OP_KINDS(QZ_OP_KIND_EXPRS)
#undef QZ_OP_KIND_EXPRS
};

// The kind's word in project source ("set_float"); "op" for a number that is
// no kind.
constexpr const char* op_word(uint8_t kind) { return kind < kOpKindCount ? kOpWords[kind] : "op"; }

// The expression operands of a kind; none for a number that is no kind.
constexpr OpExprs op_exprs(uint8_t kind) {
  return kind < kOpKindCount ? kOpExprs[kind] : OpExprs::None;
}

}  // namespace qz
