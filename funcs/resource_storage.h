// What the op functions share: the engine's fixed table of 100 GPU resources,
// the expression copies that ops bake into their calls, the reads and writes
// of an op's parameter area, and the evaluation of an expression parameter
// into a number.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/sysv_abi.h"

namespace qz {

struct VmContext;

constexpr uint16_t kResourceCount = 100;

enum class ResourceKind : uint8_t { Empty = 0, Texture = 1, Framebuffer = 2 };

// A framebuffer with up to four colour attachments.
struct FramebufferData {
  uint8_t count = 0;                   // colour attachments, 0 to 4
  uint16_t width = 0;                  // pixels
  uint16_t height = 0;                 // pixels
  uint32_t framebuffer = 0;            // GL framebuffer name
  std::array<uint32_t, 4> textures{};  // GL texture per attachment; 0 beyond count
};

// One entry. Only the fields of its kind are meaningful; a store always
// writes a whole fresh entry, so the others are zero.
struct Resource {
  ResourceKind kind = ResourceKind::Empty;
  uint32_t texture = 0;         // Texture: GL texture name
  FramebufferData framebuffer;  // Framebuffer

  static Resource make_texture() { return Resource{ResourceKind::Texture, 0, {}}; }
  static Resource make_framebuffer() { return Resource{ResourceKind::Framebuffer, 0, {}}; }
};

// Compiled code holds entry addresses, so the storage never moves or grows.
class ResourceStorage {
 public:
  // Both stop the process with the bounds failure for an index of 100 or more.
  void store(uint16_t index, const Resource& resource);
  Resource* entry(uint16_t index);

  // Counts GL storage that a run-time function is about to create (`what`
  // names it in the message); stops the process before the total would pass
  // kMaxGlBytes. Nothing is ever given back: GL objects live as long as the
  // engine.
  void charge_gl_bytes(uint64_t bytes, const char* what);
  // The same for `objects` GL objects holding `bytes` together: each is
  // charged at least kMinGlObjectBytes.
  void charge_gl_objects(uint64_t bytes, uint32_t objects, const char* what);
  uint64_t gl_bytes() const { return gl_bytes_; }

 private:
  std::array<Resource, kResourceCount> entries_{};
  uint64_t gl_bytes_ = 0;
};

// An op's parameter area holds a kept record's address or a GL location. The
// areas are packed without alignment, so they are read and written bytewise.
template <class T>
T load_area(const uint8_t* area) {
  T value;
  std::memcpy(&value, area, sizeof value);
  return value;
}
template <class T>
void store_area(uint8_t* area, T value) {
  std::memcpy(area, &value, sizeof value);
}

// A copy of one expression asset's bytes, made when an op is compiled.
struct ExprBytes {
  std::vector<uint8_t> data;
};

// The copy of the asset `asset_id` (the placeholder's zero byte when no
// asset has that id), made on its first use and owned by the engine for its
// whole life; every later use of the id gets the same copy.
ExprBytes* make_expr_bytes(VmContext& ctx, uint32_t asset_id);

// The address of a symbol's name in the engine's copy; never null (a table
// without text yields an empty name).
const char* symbol_arg(const VmContext& ctx, uint16_t index);

// A name read at run time: the bytes before its zero byte, at most 1 MiB.
std::string_view runtime_name(const char* text);

// Evaluates an expression parameter on the engine's shared stack and takes
// the top value: prescan, evaluate, pop_value, then convert.
QZ_SYSV float param_float(VmContext* ctx, const ExprBytes* expr);
QZ_SYSV uint32_t param_int(VmContext* ctx, const ExprBytes* expr);

}  // namespace qz
